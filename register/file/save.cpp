#include "file/save.h"

#include "errors.h"

namespace ziaci {

std::unique_ptr<SaveTarget> OpenSaveTarget(const QString& name) {
    const EFCreateError refused("Cannot create file " + name.toStdString());
    if (name.isEmpty()) throw refused;
    return OpenSystemSaveTarget(name, refused);
}

bool StillSaved(SaveTarget& target, const SavedFile& saved) {
    if (target.FilledIdentity() != saved.identity) return false;
    if (!saved.digest) return true;
    // Read without telling progress: this is the start of a save, whose own writing the
    // progress dialog shows.
    SavedDigest digest;
    if (!target.ReadExisting([&digest](std::string_view bytes) { digest.Add(bytes); })) {
        return false;  // what cannot be read cannot be shown to be the same
    }
    return digest.Result() == *saved.digest;
}

std::optional<FileIdentity> Save(SaveTarget& target, std::string_view bytes) {
    // The existing file is held first, so that a read-only file is refused as creating it
    // anew would be, and a save or read of another copy of the program is never written over.
    target.HoldExisting();
    target.RemoveStaleTemporaries();
    // The new contents replace the old file only once every byte is on the disk, so that a
    // failed save leaves the file as it was; the file is never rewritten where it stands, so
    // a folder that takes no new file refuses the save.
    target.CreateTemporary();
    if (!target.Write(bytes) || !target.Sync()) throw EWriteError("Stream write error");
    target.Replace();
    return target.Identity();
}

std::optional<FileIdentity> WritePupilFile(const QString& name, std::string_view bytes) {
    return Save(*OpenSaveTarget(name), bytes);
}

}  // namespace ziaci
