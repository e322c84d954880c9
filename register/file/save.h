#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string_view>

#include "file/file_identity.h"
#include "file/save_target.h"

// The save of the pupil file: the whole file replaced in one step, or left as it was.
namespace ziaci {

// The save of the file `name`, its path looked at once as the system will follow it. Throws
// EFCreateError ("Cannot create file <name>") where no save may go whatever the file holds: an
// empty name, a missing folder, or a link on the path that another user put in a shared
// folder.
std::unique_ptr<SaveTarget> OpenSaveTarget(const QString& name);

// True when the file that `target` would replace is still the one that `saved` describes: the
// same identity and, where a digest was kept, the same contents.
bool StillSaved(SaveTarget& target, const SavedFile& saved);

// Replaces the target's file with exactly `bytes` in one step, or leaves it as it was; the
// file is never rewritten where it stands, so its folder must take new files. Returns the
// identity of the file it put in place, if the system tells it. Throws the target's
// EFCreateError when the file or its replacement cannot be created or the file is locked by
// a save or a read of another copy of the program, and EWriteError ("Stream write error") when
// not every byte reaches the disk.
std::optional<FileIdentity> Save(SaveTarget& target, std::string_view bytes);

// OpenSaveTarget and Save in one.
std::optional<FileIdentity> WritePupilFile(const QString& name, std::string_view bytes);

}  // namespace ziaci
