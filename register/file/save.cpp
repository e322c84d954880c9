#include "file/save.h"

#include <memory>
#include <vector>

#include "errors.h"
#include "file/byte_source.h"
#include "file/save_target.h"

namespace ziaci {
namespace {

// The save of `name`, or the EFCreateError that names it where no save may go.
std::unique_ptr<SaveTarget> TargetOf(const QString& name) {
    const EFCreateError refused("Cannot create file " + name.toStdString());
    if (name.isEmpty()) throw refused;
    return OpenSaveTarget(name, refused);
}

}  // namespace

void CheckSaveTarget(const QString& name) { TargetOf(name); }

FileIdentity WritePupilFile(const QString& name, std::string_view bytes) {
    const std::unique_ptr<SaveTarget> target = TargetOf(name);
    // The existing file is held first, so that a read-only file is refused as creating it
    // anew would be, and a save or read of another copy of the program is never written over.
    target->HoldExisting();
    target->RemoveStaleTemporaries();
    // The new contents replace the old file only once every byte is on the disk, so that a
    // failed save leaves the file as it was; the file is never rewritten where it stands, so
    // a folder that takes no new file refuses the save.
    target->CreateTemporary();
    if (!target->WriteDurably(bytes)) throw EWriteError("Stream write error");
    target->Replace();
    return target->Identity();
}

bool StillSavedAt(const QString& name, const SavedFile& saved) {
    if (FilledFileAt(name) != saved.identity) return false;
    if (!saved.digest) return true;
    SavedDigest digest;
    try {
        // Read at offsets, which tell no progress: this is the start of a save, whose own
        // writing the progress dialog shows.
        const std::unique_ptr<ByteSource> file = OpenPupilFile(name);
        std::vector<char> buffer(std::size_t{1} << 20);
        std::uint64_t at = 0;
        while (const std::size_t n = file->ReadAt(at, buffer.data(), buffer.size())) {
            digest.Add(std::string_view(buffer.data(), n));
            at += n;
        }
    } catch (const EInOutError&) {
        return false;  // what cannot be read cannot be shown to be the same
    }
    return digest.Result() == *saved.digest;
}

}  // namespace ziaci
