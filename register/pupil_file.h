#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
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

// Replaces the file `name` with exactly `bytes` in one step, or leaves it as it was; the file
// is never rewritten where it stands, so its folder must take new files. Throws EFCreateError
// ("Cannot create file <name>") when the file or its replacement cannot be created or the file
// is locked by a save or a read of another copy of the program, and EWriteError ("Stream
// write error") when not every byte reaches the disk.
void WritePupilFile(const QString& name, std::string_view bytes);

// A stream of a file's bytes, read in blocks.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes of `buffer` and returns how many; 0 at the end.
    // Throws EInOutError with the system's code when reading fails.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // The same from byte `offset` of the same open file, leaving the reading position alone.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
};

// Opens the existing regular file `name` for reading, holding a shared lock on it until the
// source is destroyed. Throws EInOutError: 2 the file is missing, 3 its folder is missing,
// 4 too many open files, 5 access refused or not a file, 32 locked by a save, 6 an empty name,
// 206 a name longer than 259 characters, and 1000 plus errno for anything else.
std::unique_ptr<ByteSource> OpenPupilFile(const QString& name);

}  // namespace ziaci
