#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

// The pupil file on the file system. Names go to the system in its own encoding and resolve
// against the current directory; the contents are bytes, written and read unchanged.
namespace ziaci {

// Readers take this byte as the end of the file.
constexpr char EndOfFileMark = 0x1A;

// `text` in the file's code page; no value when it holds a character the code page lacks, or
// the end-of-file mark, which would hide everything after it from every reader.
std::optional<QByteArray> EncodeForPupilFile(QStringView text);

// Which file a name led to, and in which state: the same identity means that nobody has
// replaced or changed the file since, as far as the file system's clock can tell. On POSIX the
// device, inode, size, modification and change time; on Windows the volume serial number,
// file ID, size, last-write and change time. Times are nanoseconds since 1970 on both. The
// change time is the system's own: no program can set it back.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How far apart in time two changes of a file must be for its times, nanoseconds since 1970,
// to tell them apart: two seconds where the file system keeps whole seconds (FAT keeps even
// ones, as ext2 with small inodes and many shares keep whole ones), else 50 ms, beyond the
// ticks of the clocks that the kernel and Windows stamp file times by.
std::int64_t ClockTickOf(std::int64_t modified, std::int64_t changed);

// What a save left at its name: the file's identity and, where the save's own times are too
// close to the file system's clock tick for a later change in that tick to show (whole seconds
// on FAT, ext2 and many shares), a digest of the bytes it wrote.
struct SavedFile {
    FileIdentity identity;
    std::optional<QByteArray> digest;
};

// What saving `bytes` left, given the identity the save returned, judged at `now`
// (nanoseconds since 1970), a moment after the save.
SavedFile SavedFileOf(const FileIdentity& identity, std::string_view bytes, std::int64_t now);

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

// An open file's bytes, read in blocks at its offsets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes of `buffer` from byte `offset` on and returns how many; 0 at the
    // end. May be called from several threads at once. Throws EInOutError with the system's
    // code when reading fails.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
    // The file's size when it was opened; 0 when the system does not tell.
    virtual std::uint64_t Size() const { return 0; }
    // The open file's modification and change times when it was opened, nanoseconds since
    // 1970; none where the system lets no other program write the file while it is open.
    struct Times {
        std::int64_t modified = 0;
        std::int64_t changed = 0;
    };
    virtual std::optional<Times> TimesAtOpening() const { return std::nullopt; }
    // True when the open file, as it stands now, may not be the one that was opened: another
    // program wrote it (its times moved, or its size), whether it grew or not; a file that grew
    // may have been rewritten before it grew. Another file renamed over the name leaves the
    // file open here alone. A change within the clock tick of the opening may not show (see
    // ClockTickOf); the reading waits that tick out before it begins. False where the system
    // lets no other program write the file while it is open, or cannot tell.
    virtual bool ChangedSinceOpened() const { return false; }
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
