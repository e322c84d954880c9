#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "errors.h"
#include "file/file_identity.h"
#include "progress.h"

// What a save needs of the file system, one implementation a system. The order of the steps
// and what a failure of each means are stated once, in Save; the rules of where a save may go
// live in each system's OpenSystemSaveTarget, which looks at the name's path once: the replace
// question and the save are then about one file, whatever happens to the path meanwhile.
namespace ziaci {

class SaveTarget {
public:
    virtual ~SaveTarget() = default;

    // Of the file that the save would replace, for the replace question: its identity when it
    // is a regular file that holds any byte; none where nothing is there, the file is empty or
    // is no regular file (or cannot be looked at), where a save creates it or fails on its own.
    virtual std::optional<FileIdentity> FilledIdentity() = 0;
    // Hands that file's bytes to `take`, in order, in parts; false when it cannot be read.
    virtual bool ReadExisting(const std::function<void(std::string_view)>& take) = 0;

    // The save's steps, in order.
    // Holds the file now at the name for the rest of the save, so that no reader or save of
    // another copy of the program has it meanwhile; false when no file is there. Throws the
    // refusal when the file there cannot be held or is no regular file.
    virtual bool HoldExisting() = 0;
    // Removes what killed saves left in the folder; what a running save holds stays. It tells
    // no failure: what it cannot remove waits for a later save.
    virtual void RemoveStaleTemporaries() = 0;
    // Makes the file of the new contents in the folder, with the owner and rights that the
    // held file had, or a new file's; throws the refusal when the folder takes none.
    virtual void CreateTemporary() = 0;
    // Writes `bytes` there, telling the progress; false when not every byte got there.
    virtual bool Write(std::string_view bytes) = 0;
    // Puts what was written on the disk; false when the system cannot.
    virtual bool Sync() = 0;
    // Puts the new file in place of the old one in one step, or throws the refusal with the
    // old file as it was.
    virtual void Replace() = 0;
    // The identity of the file now at the name, which this save put there; none when the
    // system does not tell, and the next save then asks the replace question.
    virtual std::optional<FileIdentity> Identity() = 0;
};

// Opens the save of a pupil file by its name; tests open targets that fail at a chosen step.
using SaveTargetOpener = std::function<std::unique_ptr<SaveTarget>(const QString& name)>;

// Each system's own, for OpenSaveTarget alone: throws `refused` where no save may go, before
// anything is held or written.
std::unique_ptr<SaveTarget> OpenSystemSaveTarget(const QString& name, const EFCreateError& refused);

// Writes `bytes` a step at a time by `write`, which writes some of the bytes it is given and
// returns how many, 0 when it fails, telling the progress after each step, so that a long
// save can be shown and cancelled. False when not every byte got there.
template <typename Write>
bool WriteInSteps(std::string_view bytes, const Write& write) {
    constexpr std::size_t step = std::size_t{1} << 20;
    const std::uint64_t total = bytes.size();
    ReportProgress(0, total);
    while (!bytes.empty()) {
        const std::size_t written = write(bytes.data(), std::min(bytes.size(), step));
        if (written == 0) return false;
        bytes.remove_prefix(written);
        ReportProgress(total - bytes.size(), total);
    }
    return true;
}

}  // namespace ziaci
