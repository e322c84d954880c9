#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Which file a name led to, and whether it is still the one a save left there.
namespace ziaci {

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

// The same file, whatever has happened to its contents since.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.file == b.file;
}

// How far apart in time two changes of a file must be for its times, nanoseconds since 1970,
// to tell them apart: two seconds where the file system keeps whole seconds (FAT keeps even
// ones, as ext2 with small inodes and many shares keep whole ones), else 50 ms, beyond the
// ticks of the clocks that the kernel and Windows stamp file times by. A whole second in one
// time alone is a time set by a program (cp -p, an archive), not the file system's tick.
inline constexpr std::int64_t CoarseClockTick = 2'000'000'000;
inline constexpr std::int64_t FineClockTick = 50'000'000;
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

// The digest that a SavedFile keeps, of bytes given in consecutive parts: a 128-bit XXH3, which
// tells another program's change of the file from the save's own bytes at the speed of memory.
// No guard against a change made to collide with it: that program could as well set the times.
class SavedDigest {
public:
    SavedDigest();
    SavedDigest(const SavedDigest&) = delete;
    SavedDigest& operator=(const SavedDigest&) = delete;
    ~SavedDigest();

    void Add(std::string_view bytes);
    QByteArray Result() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ziaci
