#include "pupil_file_reader.h"

#include <cstring>

#include "errors.h"
#include "integer_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ziaci {
namespace {

constexpr std::size_t BufferSize = 128 * 1024;
constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr char EndOfFileMark = 26;
constexpr std::size_t MaxIntegerLength = 32;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::int64_t CountLineFeeds(const char* data, std::size_t size) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(LineFeed);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        count +=
            __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))));
    }
#endif
    for (; i < size; ++i)
        count += data[i] == LineFeed;
    return count;
}

}  // namespace

PupilFileReader::PupilFileReader(Opener opener)
    : opener_(std::move(opener)), buffer_(std::make_unique<char[]>(BufferSize)) {}

void PupilFileReader::Open(const QString& name) {
    Close();
    source_ = opener_(name);
    name_ = name;
    ended_ = false;
}

void PupilFileReader::Rewind() {
    Open(QString(name_));
}

void PupilFileReader::Close() {
    source_.reset();
    pos_ = end_ = 0;
    ended_ = true;
}

bool PupilFileReader::Fill() {
    pos_ = end_ = 0;
    if (ended_)
        return false;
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

bool PupilFileReader::AtEnd() {
    return !HasByte();
}

void PupilFileReader::SkipLine() {
    while (HasByte()) {
        const char* from = buffer_.get() + pos_;
        // Lines are short: a plain scan beats a call for the first few bytes.
        const std::size_t avail = end_ - pos_;
        const std::size_t quick = avail < 16 ? avail : 16;
        for (std::size_t i = 0; i < quick; ++i) {
            if (from[i] == LineFeed) {
                pos_ += i + 1;
                return;
            }
        }
        if (const void* lf = std::memchr(from + quick, LineFeed, avail - quick)) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.get()) + 1;
            return;
        }
        pos_ = end_;
    }
}

std::int32_t PupilFileReader::ReadInteger() {
    for (;;) {
        while (pos_ < end_ && IsBlank(buffer_[pos_]))
            ++pos_;
        if (pos_ < end_)
            break;
        if (!Fill())
            return 0;
    }
    char token[MaxIntegerLength];
    std::size_t length = 0;
    while (length < MaxIntegerLength && HasByte() && !IsBlank(buffer_[pos_])) {
        token[length++] = buffer_[pos_++];
    }
    const auto value = ParseIntegerText(std::string_view(token, length));
    if (!value)
        throw EInOutError(IoCode::InvalidNumericInput);
    return *value;
}

std::string PupilFileReader::ReadText() {
    std::string text;
    while (HasByte()) {
        const char* from = buffer_.get() + pos_;
        const void* lf = std::memchr(from, LineFeed, end_ - pos_);
        const char* to = lf ? static_cast<const char*>(lf) : buffer_.get() + end_;
        for (const char* p = from; p < to; ++p) {
            if (*p != CarriageReturn)
                text.push_back(*p);
        }
        pos_ = static_cast<std::size_t>(to - buffer_.get());
        if (lf)
            break;
    }
    return text;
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
