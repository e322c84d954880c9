#pragma once

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plain_digits.h"
#include "pupil_file.h"

namespace ziaci {

// Reads a pupil file from its start to its end, one line or one value at a time. A line ends
// at LF, CR LF counting as one line end; a lone CR ends nothing. A Ctrl+Z byte (26) ends the
// file: nothing at or after it is read. Reads the file through a buffer of fixed size, so
// memory does not grow with the file. Errors are EInOutError.
class PupilFileReader {
public:
    using Opener = std::function<std::unique_ptr<ByteSource>(const QString& name)>;

    explicit PupilFileReader(Opener opener = OpenPupilFile);

    void Open(const QString& name);
    // Closes the file and opens it again by the same name, at its start.
    void Rewind();
    void Close();

    // True when nothing remains before the end. Consumes nothing.
    bool AtEnd();
    // Consumes up to and including the next line end; does nothing at the end.
    void SkipLine() {
        if (pos_ < mapEnd_) {
            if (const std::uint64_t ahead = lineFeeds_ >> (pos_ - mapBase_)) {
                pos_ += static_cast<std::size_t>(__builtin_ctzll(ahead)) + 1;
                return;
            }
        }
        SkipLineSlowly();
    }
    // Skips every byte of code 32 or less, across lines, then converts the following bytes
    // above 32 (at most 32 of them) as an integer text; 0 when the end comes first. Throws
    // EInOutError 106 when the bytes are not an integer.
    std::int32_t ReadInteger() {
        // Inline for the usual case: a few digits right at the read position, then a blank.
        if (pos_ < mapEnd_) {
            const std::size_t offset = pos_ - mapBase_;
            if (const std::uint64_t ahead = blanks_ >> offset; (ahead & 1) == 0 && ahead != 0) {
                const std::size_t length = static_cast<std::size_t>(__builtin_ctzll(ahead));
                if (pos_ + length < end_) {
                    if (const auto value = PlainDigits(buffer_.get() + pos_, length)) {
                        pos_ += length;
                        return *value;
                    }
                }
            }
        }
        return ReadIntegerSlowly();
    }
    // The bytes up to the next line end, which stays unread; CR bytes are left out.
    std::string ReadText();
    // The same into `text`, keeping at most `limit` bytes; false when the line held more.
    bool ReadText(std::string& text, std::size_t limit);

    // A five-line record laid out as the program writes it: names, age and height lines.
    struct PlainRecord {
        std::string_view firstName;  // valid until the next read
        std::string_view surname;
        std::int32_t age;
        std::int32_t height;
    };
    // Reads the next record at once when it lies within the next 64 bytes and its lines hold
    // nothing the exact reading would treat otherwise: names without a CR inside, age and
    // height lines beginning with 1 to 8 digits. Otherwise reads nothing and returns false;
    // the record is then read line by line with the calls above, to the same values.
    bool ReadPlainRecord(PlainRecord& record);
    // Does SkipLine until AtEnd and returns how many lines that took.
    std::int64_t SkipAllLines();

private:
    void SkipLineSlowly();
    std::int32_t ReadIntegerSlowly();
    // Refills the buffer once it is used up; false at the end of the file.
    [[gnu::noinline]] bool Fill();
    bool HasByte() { return pos_ < end_ || Fill(); }
    // Maps the window from `at` (inside the data) for the scans.
    [[gnu::noinline]] void MapFrom(std::size_t at);
    // Makes sure the read position is inside the mapped window; false at the end of the file.
    bool Mapped() {
        if (pos_ < mapEnd_) return true;
        if (!HasByte()) return false;
        MapFrom(pos_);
        return true;
    }

    Opener opener_;
    QString name_;
    std::unique_ptr<ByteSource> source_;
    // Page-aligned: the system copies into such a buffer several times faster than into one
    // a few bytes past a page boundary, which is where a plain allocation of this size lands.
    struct FreeBuffer {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeBuffer> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t mapBase_ = 0;  // the mapped window is [mapBase_, mapEnd_)
    std::size_t mapEnd_ = 0;
    std::uint64_t lineFeeds_ = 0;  // bit i: byte mapBase_ + i is a line feed
    std::uint64_t blanks_ = 0;     // bit i: byte mapBase_ + i is of code 32 or less
    bool ended_ = true;
};

}  // namespace ziaci
