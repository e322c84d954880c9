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
#include "plain_record.h"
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
    // The file just opened, for reading it at offsets before the reading starts.
    ByteSource& File() { return *source_; }
    // Makes the reading of the file just opened begin at byte `offset`, as if the file began
    // there; the reads then report their progress against the whole file.
    void StartAt(std::uint64_t offset);
    // Whether the file open now changed since it was opened, otherwise than by growing.
    bool ChangedSinceOpened() const { return source_ && source_->ChangedSinceOpened(); }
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

    using PlainRecord = ziaci::PlainRecord;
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
        unsigned length;
        if (!ReadPlainRecord<WithNames>(buffer_.get() + pos, window(lineFeedBits_.get()),
                                        WithNames ? window(returnBits_.get()) : 0, record,
                                        length)) {
            return false;
        }
        pos += length;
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
