#pragma once

#include <atomic>
#include <functional>

#include "file_work.h"
#include "progress_dialog.h"

// The register's file work off the window's thread: a file system that stops answering then
// holds a thread of its own, while the window stays drawn and its progress dialog answers.
namespace ziaci {

class OffTheWindow final : public FileWork {
public:
    OffTheWindow();

    // The dialog that shows the work's progress and takes the user's cancel; none runs the work
    // with no dialog and no cancel (a window being built).
    void ShowIn(FileWorkDialog* dialog) { dialog_ = dialog; }

    // Runs `work` on a thread of its own, serving the window meanwhile through the dialog. A
    // cancel leaves work that may be left to end on its own, and throws ECancelled at once; a
    // save is told to stop and waited for, the dialog saying so, unless the user then closes
    // the program (see FileWorkDialog::CloseAsked): then it is left too.
    void Run(std::function<void()> work, Held held) override;

    // How many works left by a cancel are still held by their file systems.
    static int StillRunning() { return stillRunning_; }

private:
    FileWorkDialog* dialog_ = nullptr;
    static std::atomic<int> stillRunning_;
};

}  // namespace ziaci
