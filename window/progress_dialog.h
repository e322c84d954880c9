#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

#include "progress.h"

class QProgressDialog;
class QWidget;

namespace ziaci {

// Shows how far long file work has got, once it has run for `delay`: a modal dialog with the
// share of the file done (or a busy bar when its size is unknown) and a button "Zrušiť".
// Between steps of the work it serves the window's events but the user's input until the dialog
// shows, and then the dialog's, which is modal: the window keeps drawing, and nothing else can
// start meanwhile. Cancelling throws ECancelled out of the work.
class FileWorkDialog final : public ProgressWatcher {
public:
    using Clock = std::chrono::steady_clock;
    // The time now; tests give their own.
    using TimeNow = std::function<Clock::time_point()>;

    FileWorkDialog(QWidget* parent, QString text, std::chrono::milliseconds delay,
                   TimeNow now = Clock::now);
    FileWorkDialog(const FileWorkDialog&) = delete;
    FileWorkDialog& operator=(const FileWorkDialog&) = delete;
    ~FileWorkDialog() override;

    void Advanced(std::uint64_t done, std::uint64_t total) override;
    // Shows `done` of `total` and serves the window as Advanced does, without stopping the work:
    // for work on another thread, which takes the cancel there.
    void Show(std::uint64_t done, std::uint64_t total);
    // True once the user has asked the work to stop.
    bool Cancelled() const { return cancelled_; }
    // Says that the work, asked to stop, goes on until its file system lets it; the dialog's
    // button then closes the program, once the user has said yes to losing the unsaved lines.
    void StillEnding();
    // True once the user has asked, while the work ends, to close the program.
    bool CloseAsked() const { return closeAsked_; }
    // Counts the delay before the dialog shows from now.
    void Restart();
    // Brings the dialog to the front, where the user can cancel the work.
    void Raise();

private:
    QWidget* parent_;
    QString text_;
    std::chrono::milliseconds delay_;
    TimeNow now_;
    Clock::time_point showAt_;
    Clock::time_point nextEvents_;
    QPointer<QProgressDialog> dialog_;
    bool cancelled_ = false;
    bool ending_ = false;  // asked to stop, the work goes on until it can
    bool closeAsked_ = false;
    int shownPercent_ = -1;
};

}  // namespace ziaci
