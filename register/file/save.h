#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "file/file_identity.h"

// The save of the pupil file: the whole file replaced in one step, or left as it was.
namespace ziaci {

// True when the file at `name` is still the one that `saved` describes: the same identity and,
// where a digest was kept, the same contents.
bool StillSavedAt(const QString& name, const SavedFile& saved);

// The identity of the regular file at `name` (a link followed) when it holds any byte; no
// value when nothing is there, the file is empty, or the name leads to no regular file (or
// cannot be looked at), where a save either creates the file or fails on its own.
std::optional<FileIdentity> FilledFileAt(const QString& name);

// Throws the EFCreateError of WritePupilFile where a save to `name` is refused whatever the
// file holds: an empty name, a missing folder, or a link on the path that another user put in
// a shared folder. The window calls it before it asks whether to replace the file there.
void CheckSaveTarget(const QString& name);

// Replaces the file `name` with exactly `bytes` in one step, or leaves it as it was; the file
// is never rewritten where it stands, so its folder must take new files. Returns the identity
// of the file it put in place. Throws EFCreateError ("Cannot create file <name>") when the
// file or its replacement cannot be created or the file is locked by a save or a read of
// another copy of the program, and EWriteError ("Stream write error") when not every byte
// reaches the disk.
FileIdentity WritePupilFile(const QString& name, std::string_view bytes);

}  // namespace ziaci
