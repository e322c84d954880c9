#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "file/file_identity.h"

// The pupil file as the reading sees it: an open file's bytes, read in blocks at its offsets.
// Names go to the system in its own encoding and resolve against the current directory.
namespace ziaci {

// A file as it stands at a name, for the wait for another program to finish writing it: its
// identity, and the bytes of the disk that the system holds for it. A file being cut shows its
// new size before it has given back its blocks, and then its new times (ext4 freeing a large
// file: tens of milliseconds).
struct FileAtName {
    FileIdentity identity;
    std::uint64_t allocated = 0;
    friend bool operator==(const FileAtName&, const FileAtName&) = default;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes of `buffer` from byte `offset` on and returns how many; 0 at the
    // end. May be called from several threads at once. Throws EInOutError with the system's
    // code when reading fails.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
    // The file's size when it was opened; 0 when the system does not tell.
    virtual std::uint64_t Size() const { return 0; }
    // The open file's identity when it was opened; none where the system lets no other program
    // write the file while it is open, or cannot tell.
    virtual std::optional<FileIdentity> IdentityAtOpening() const { return std::nullopt; }
    // True when what was read may not be one version of the file now at the name: another
    // program wrote the open file (its times moved, or its size), whether it grew or not, as a
    // file that grew may have been rewritten before it grew; or another file took its name. A
    // change within the clock tick of the opening may not show (see ClockTickOf); the reading
    // waits that tick out before it begins. False where the system lets no other program write
    // the file while it is open, or cannot tell.
    virtual bool ChangedSinceOpened() const { return false; }
    // The file at the source's name as it stands now, looked at afresh, so that a reading can
    // wait for another program to finish writing it; none where no file is there or the system
    // does not tell.
    virtual std::optional<FileAtName> AtName() const { return std::nullopt; }
    // Whether the system holds bytes [offset, offset + size) of the file in memory now, so that
    // reading them waits on no disk; true where it cannot tell. One thread at a time.
    virtual bool InMemory(std::uint64_t /*offset*/, std::uint64_t /*size*/) { return true; }
};

// ReadAt until `size` bytes are read or the file ends; returns how many were.
inline std::size_t ReadAllAt(ByteSource& file, std::uint64_t offset, char* buffer,
                             std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = file.ReadAt(offset + done, buffer + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Opens the existing regular file `name` for reading, holding a shared lock on it until the
// source is destroyed. Throws EInOutError: 2 the file is missing, 3 its folder is missing,
// 4 too many open files, 5 access refused or not a file, 32 locked by a save, 6 an empty name,
// 206 a name longer than 259 characters, and 1000 plus errno for anything else.
std::unique_ptr<ByteSource> OpenPupilFile(const QString& name);

// Opens a pupil file by its name, as OpenPupilFile does; tests open files held in memory.
using FileOpener = std::function<std::unique_ptr<ByteSource>(const QString& name)>;

}  // namespace ziaci
