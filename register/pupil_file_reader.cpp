#include "pupil_file_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "byte_marks.h"
#include "errors.h"
#include "integer_text.h"
#include "progress.h"

namespace ziaci {
namespace {

constexpr std::size_t BufferSize = 128 * 1024;
constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr std::size_t MaxIntegerLength = 32;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The reader keeps bit maps of where the line feeds and the blank bytes lie in a window of 64
// bytes: lines and numbers are a few bytes long, and finding the next one is then a shift and a
// bit scan instead of a loop whose every step waits on the one before.
constexpr std::size_t Window = 64;

unsigned LowestBit(std::uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)); }

// A line's text is its bytes without the CRs: `take` gets each run between them.
template <typename Take>
void ForEachRunWithoutReturns(const char* from, const char* to, const Take& take) {
    while (from < to) {
        const void* cr = std::memchr(from, CarriageReturn, static_cast<std::size_t>(to - from));
        const char* stop = cr ? static_cast<const char*>(cr) : to;
        take(from, static_cast<std::size_t>(stop - from));
        from = cr ? stop + 1 : to;
    }
}

}  // namespace

// A bit for each byte of the buffer and of the block after it, and a word's room to load.
constexpr std::size_t BitsSize = (BufferSize / Window + 2) * 8;

char* PupilFileReader::NewBuffer() {
    constexpr std::size_t size = (BufferSize + Window + PageSize - 1) / PageSize * PageSize;
    void* p = ::operator new (size, std::align_val_t{PageSize});
    std::memset(p, 0, size);  // the window past the data is read, never used
    return static_cast<char*>(p);
}

PupilFileReader::PupilFileReader(Opener opener)
    : opener_(std::move(opener)),
      buffer_(NewBuffer()),
      lineFeedBits_(std::make_unique<unsigned char[]>(BitsSize)),
      returnBits_(std::make_unique<unsigned char[]>(BitsSize)) {}

void PupilFileReader::Open(const QString& name) {
    Close();
    source_ = opener_(name);
    name_ = name;
    ended_ = false;
}

namespace {

// The rest of an open file from `from` on, read at offsets of the file.
class RestOfFile final : public ByteSource {
public:
    RestOfFile(std::unique_ptr<ByteSource> file, std::uint64_t from)
        : file_(std::move(file)), from_(from), size_(file_->Size()) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = file_->ReadAt(from_ + done_, buffer, size);
        done_ += n;
        const std::uint64_t at = from_ + done_;
        ReportProgress(at, at <= size_ ? size_ : 0);  // past the size at opening: unknown
        return n;
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        return file_->ReadAt(from_ + offset, buffer, size);
    }
    std::uint64_t Size() const override { return size_ > from_ ? size_ - from_ : 0; }
    bool ChangedSinceOpened() const override { return file_->ChangedSinceOpened(); }

private:
    std::unique_ptr<ByteSource> file_;
    std::uint64_t from_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
};

}  // namespace

void PupilFileReader::StartAt(std::uint64_t offset) {
    if (offset > 0) source_ = std::make_unique<RestOfFile>(std::move(source_), offset);
}

void PupilFileReader::Rewind() { Open(QString(name_)); }

void PupilFileReader::Close() {
    source_.reset();
    bufferOffset_ = 0;
    pos_ = end_ = mapBase_ = mapEnd_ = 0;
    blocksScanned_ = false;
    ended_ = true;
}

bool PupilFileReader::Fill() {
    bufferOffset_ += end_;
    pos_ = end_ = mapBase_ = mapEnd_ = 0;
    blocksScanned_ = false;
    if (ended_) return false;
    try {
        end_ = source_->Read(buffer_.get(), BufferSize);
    } catch (...) {
        ended_ = true;
        throw;
    }
    if (end_ == 0) {
        ended_ = true;
        return false;
    }
    if (const void* mark = std::memchr(buffer_.get(), EndOfFileMark, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
        ended_ = true;
    }
    return end_ > 0;
}

bool PupilFileReader::AtEnd() { return !HasByte(); }

void PupilFileReader::MapFrom(std::size_t at) {
    const char* from = buffer_.get() + at;
    std::uint64_t lineFeeds = 0;
    std::uint64_t blanks = 0;
    for (std::size_t i = 0; i < Window; i += 16) {
        lineFeeds |= Mask16(from + i, Mark::LineFeed) << i;
        blanks |= Mask16(from + i, Mark::Blank) << i;
    }
    const std::size_t avail = end_ - at;
    if (avail < Window) {
        // Past the data lie stale bytes: no line feed there, and a blank that ends a number.
        const std::uint64_t data = (std::uint64_t{1} << avail) - 1;
        lineFeeds &= data;
        blanks |= ~data;
    }
    mapBase_ = at;
    mapEnd_ = at + std::min(avail, Window);
    lineFeeds_ = lineFeeds;
    blanks_ = blanks;
}

void PupilFileReader::SkipLineSlowly() {
    while (Mapped()) {
        if (const std::uint64_t ahead = lineFeeds_ >> (pos_ - mapBase_)) {
            pos_ += LowestBit(ahead) + 1;
            return;
        }
        pos_ = mapEnd_;
    }
}

std::int32_t PupilFileReader::ReadIntegerSlowly() {
    for (;;) {
        if (!Mapped()) return 0;
        if (const std::uint64_t ahead = ~blanks_ >> (pos_ - mapBase_)) {
            pos_ += LowestBit(ahead);
            break;
        }
        pos_ = mapEnd_;
    }
    std::uint64_t ahead = blanks_ >> (pos_ - mapBase_);
    if (ahead == 0 && mapEnd_ < end_) {
        MapFrom(pos_);  // the number runs on past the window
        ahead = blanks_;
    }
    std::string_view token;
    char copy[MaxIntegerLength] = {};
    const std::size_t length = ahead ? LowestBit(ahead) : Window;
    if (length <= MaxIntegerLength && pos_ + length < end_) {
        // The number and the blank after it are in the buffer, as they are but once a block.
        token = std::string_view(buffer_.get() + pos_, length);
        pos_ += length;
    } else {
        std::size_t copied = 0;
        while (copied < MaxIntegerLength && HasByte() && !IsBlank(buffer_.get()[pos_])) {
            copy[copied++] = buffer_.get()[pos_++];
        }
        token = std::string_view(copy, copied);
    }
    // Most numbers are a few plain digits; the token's storage always holds 8 bytes.
    if (const auto digits = PlainDigits(token.data(), token.size())) return *digits;
    const auto value = ParseIntegerText(token);
    if (!value) throw EInOutError(IoCode::InvalidNumericInput);
    return *value;
}

std::string PupilFileReader::ReadText() {
    std::string text;
    ReadText(text, std::string::npos);
    return text;
}

PupilFileReader::LinePlace PupilFileReader::ReadText(std::string& text, std::size_t keep) {
    text.clear();
    LinePlace line{bufferOffset_ + pos_, 0};
    while (HasByte()) {
        if (line.length == 0) line.offset = bufferOffset_ + pos_;  // past a refill
        const char* from = buffer_.get() + pos_;
        const void* lf = std::memchr(from, LineFeed, end_ - pos_);
        const char* to = lf ? static_cast<const char*>(lf) : buffer_.get() + end_;
        const std::size_t size = static_cast<std::size_t>(to - from);
        line.length += size;
        if (line.length <= keep) {
            ForEachRunWithoutReturns(from, to, [&](const char* p, std::size_t size) {
                text.append(p, size);
                line.textLength += size;
            });
        } else {
            if (!text.empty()) text = std::string();  // too long to keep: its place is enough
            line.textLength +=
                size - static_cast<std::size_t>(std::count(from, to, CarriageReturn));
        }
        pos_ = static_cast<std::size_t>(to - buffer_.get());
        if (lf) break;
    }
    return line;
}

bool PupilFileReader::ReadBack(const LinePlace& line, std::size_t limit, std::string& text) {
    // The first reading told the text's length: one too long is refused unread.
    if (line.textLength > limit) return false;
    text.clear();
    text.reserve(static_cast<std::size_t>(line.textLength));
    std::vector<char> chunk(64 * 1024);
    for (std::uint64_t offset = line.offset, end = line.offset + line.length; offset < end;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
        const std::size_t got = source_->ReadAt(offset, chunk.data(), wanted);
        if (got == 0) break;  // the file was cut short meanwhile
        ForEachRunWithoutReturns(
            chunk.data(), chunk.data() + got, [&](const char* p, std::size_t size) {
                // A file changed meanwhile may hold more than was counted; never more than that.
                text.append(
                    p, std::min(size, static_cast<std::size_t>(line.textLength) - text.size()));
            });
        offset += got;
        ReportProgress(offset - line.offset, line.length);
    }
    return true;
}

void PupilFileReader::ScanBlocks() {
    // The block that holds the end of the data is scanned too: a record's window may reach
    // into it, never past the data. Bytes after the data are stale and never used.
    for (std::size_t block = 0; block <= end_ / Window; ++block) {
        const char* p = buffer_.get() + block * Window;
        std::uint64_t lineFeeds = 0;
        std::uint64_t returns = 0;
        for (std::size_t i = 0; i < Window; i += 16) {
            lineFeeds |= Mask16(p + i, Mark::LineFeed) << i;
            returns |= Mask16(p + i, Mark::CarriageReturn) << i;
        }
        std::memcpy(lineFeedBits_.get() + block * 8, &lineFeeds, 8);
        std::memcpy(returnBits_.get() + block * 8, &returns, 8);
    }
    blocksScanned_ = true;
}

std::int64_t PupilFileReader::SkipAllLines() {
    std::int64_t lines = 0;
    bool open = false;  // bytes read since the last line end
    while (HasByte()) {
        const char* from = buffer_.get() + pos_;
        const std::size_t size = end_ - pos_;
        lines += CountLineFeeds(from, size);
        open = from[size - 1] != LineFeed;
        pos_ = end_;
    }
    return lines + (open ? 1 : 0);
}

}  // namespace ziaci
