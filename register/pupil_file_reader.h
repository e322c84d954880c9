#pragma once

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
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
    // Where a line lies in the file: its first byte and how many bytes it has before its end,
    // and how many of them are not CRs (the length of its text).
    struct LinePlace {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::uint64_t textLength = 0;
    };
    // The same into `text` when the line has at most `keep` bytes; a longer one leaves `text`
    // empty and is read again by ReadBack if it is wanted. Returns where the line lies.
    LinePlace ReadText(std::string& text, std::size_t keep);
    // A line that ReadText did not keep, read again from the same open file into `text`, CR
    // bytes left out, reporting its progress; false, without reading, when its text is longer
    // than `limit` bytes.
    bool ReadBack(const LinePlace& line, std::size_t limit, std::string& text);

    // A five-line record laid out as the program writes it: names, age and height lines.
    struct PlainRecord {
        std::string_view firstName;  // valid until the next read; empty unless asked for
        std::string_view surname;
        std::uint64_t ageDigits;  // digit words: see PlainDigitWord
        std::uint64_t heightDigits;
    };
    // Reads record after record at once, handing each to `take`, while the next one lies
    // within the next 57 bytes of the buffer and its lines hold nothing the exact reading
    // would treat otherwise: names without a CR inside (looked at only `WithNames`), age and
    // height lines beginning with 1 to 8 digits. Stops before the first record that is not
    // so; that one is then read line by line with the calls above, to the same values.
    template <bool WithNames, typename Take>
    void ReadPlainRecords(Take&& take) {
        // The read position stays in a register: each record's start depends on the last's.
        std::size_t pos = pos_;
        if (!blocksScanned_) ScanBlocks();
        PlainRecord record;
        while (end_ - pos >= PlainWindow && PlainRecordAt<WithNames>(pos, record)) take(record);
        pos_ = pos;
    }
    // Does SkipLine until AtEnd and returns how many lines that took.
    std::int64_t SkipAllLines();

private:
    static constexpr std::size_t PlainWindow = 64;
    // The record-at-once reading takes the buffer's words as little-endian, as they are on
    // every system the program is built for.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

    // One record of ReadPlainRecords at `pos`, which then moves past it; false when the
    // record is not plain, leaving `pos` alone.
    template <bool WithNames>
    [[gnu::always_inline]] bool PlainRecordAt(std::size_t& pos, PlainRecord& record) {
        // The marks of the bytes from `pos` on: at least 57 of them, zeros after.
        const auto window = [pos](const unsigned char* bits) {
            std::uint64_t word;
            std::memcpy(&word, bits + pos / 8, 8);
            return word >> (pos % 8);
        };
        const char* p = buffer_.get() + pos;
        std::uint64_t lineFeeds = window(lineFeedBits_.get());
        unsigned ends[5];
        for (unsigned& e : ends) {
            if (lineFeeds == 0) return false;
            e = static_cast<unsigned>(__builtin_ctzll(lineFeeds));
            lineFeeds &= lineFeeds - 1;
        }
        // A number line must start with 1 to 8 digits and a blank: blanks first would carry
        // the reading on to the following lines. The digits then form a digit word, the bytes
        // after them shifted out.
        const auto number = [p](unsigned from, std::uint64_t& word) {
            std::uint64_t x;
            std::memcpy(&x, p + from, 8);
            // Bit 7 of each byte that is no digit; above the first such byte, borrows and
            // carries may mark more, which does not matter.
            const std::uint64_t nonDigits =
                ((x - 0x3030303030303030u) | (x + 0x4646464646464646u)) & 0x8080808080808080u;
            const unsigned length =
                nonDigits ? static_cast<unsigned>(__builtin_ctzll(nonDigits)) / 8 : 8;
            if (length == 0 || static_cast<unsigned char>(p[from + length]) > 32) return false;
            word = (x - 0x3030303030303030u) << (8 * (8 - length));
            return true;
        };
        if (!number(ends[1] + 1, record.ageDigits) || !number(ends[2] + 1, record.heightDigits)) {
            return false;
        }
        if constexpr (WithNames) {
            // A CR is left out of a name: only one right before its line feed is cut off here.
            const std::uint64_t returns = window(returnBits_.get());
            const std::uint64_t nameBytes = (std::uint64_t{1} << ends[1]) - 1;
            const std::uint64_t lastBytes = (ends[0] > 0 ? std::uint64_t{1} << (ends[0] - 1) : 0) |
                                            (std::uint64_t{1} << (ends[1] - 1));
            if ((returns & nameBytes & ~lastBytes) != 0) return false;
            const auto cut = [p](unsigned end) { return end > 0 && p[end - 1] == '\r' ? 1u : 0u; };
            record.firstName = std::string_view(p, ends[0] - cut(ends[0]));
            record.surname =
                std::string_view(p + ends[0] + 1, ends[1] - ends[0] - 1 - cut(ends[1]));
        }
        pos += ends[4] + 1;
        return true;
    }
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
    std::uint64_t bufferOffset_ = 0;  // where the buffer's first byte lies in the file
    // Page-aligned: the system copies into such a buffer several times faster than into one
    // a few bytes past a page boundary, which is where a plain allocation of this size lands.
    static constexpr std::size_t PageSize = 4096;
    static char* NewBuffer();
    struct FreeBuffer {
        void operator()(char* p) const { ::operator delete (p, std::align_val_t{PageSize}); }
    };
    std::unique_ptr<char, FreeBuffer> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t mapBase_ = 0;  // the mapped window is [mapBase_, mapEnd_)
    std::size_t mapEnd_ = 0;
    std::uint64_t lineFeeds_ = 0;  // bit i: byte mapBase_ + i is a line feed
    std::uint64_t blanks_ = 0;     // bit i: byte mapBase_ + i is of code 32 or less
    bool ended_ = true;
    // Where the line feeds and the CRs lie in the buffer, a bit a byte, for ReadPlainRecords:
    // the buffer is scanned once in a loop whose steps do not wait on each other, and a
    // record's lines are then found by a load and a shift.
    [[gnu::noinline]] void ScanBlocks();
    std::unique_ptr<unsigned char[]> lineFeedBits_;
    std::unique_ptr<unsigned char[]> returnBits_;
    bool blocksScanned_ = false;
};

}  // namespace ziaci
