/*
 * Walks the pupil file forward: the reader's methods ask the marked buffer for bytes at at_,
 * search or copy them, and advance at_ by what they consumed, looping because a line may span
 * several fills. ReadText stops on the line feed without consuming it, so SkipLine must follow
 * before the next line can be read. A line longer than the caller wants to keep is only measured,
 * and ReadLineAgain later fetches it from the source by the place recorded.
 */
#include "reading/pupil_file_reader.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "reading/block_marks.h"
#include "reading/byte_marks.h"
#include "system/find_byte.h"
#include "text/integer_text.h"

namespace ziaci {
namespace {

constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr std::size_t MaxIntegerLength = 32;

// Without the cast, bytes from 128 up would be negative where char is signed and would count as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// A line's text is its bytes without the CRs: `take` gets each run between them.
template <typename Take>
void ForEachRunWithoutReturns(const char* from, const char* to, const Take& take) {
    // Neighbouring CRs give empty runs: "ab\r\rc" hands over "ab", an empty run and "c".
    while (from < to) {
        const char* cr = FindByte(from, static_cast<std::size_t>(to - from), CarriageReturn);
        const char* stop = cr ? cr : to;
        take(from, static_cast<std::size_t>(stop - from));
        from = cr ? stop + 1 : to;
    }
}

}  // namespace

PupilFileReader::PupilFileReader(ByteSource& file, std::uint64_t offset, MarkedBuffer::Marks marks,
                                 SharedReading shared)
    : buffer_(file, shared), at_(offset) {
    buffer_.Reset(offset, UINT64_MAX, marks);
}

void PupilFileReader::SkipLine() {
    while (const std::size_t held = Held()) {
        const char* from = buffer_.Data(at_);
        if (const char* lf = FindByte(from, held, LineFeed)) {
            at_ += static_cast<std::size_t>(lf - from) + 1;
            return;
        }
        at_ += held;
    }
}

std::int32_t PupilFileReader::ReadInteger() {
    while (HasByte() && IsBlank(*buffer_.Data(at_))) ++at_;
    // The integer and the byte after it, which ends it unless the file ends first.
    const std::size_t held = Held(MaxIntegerLength + 1);
    const char* from = buffer_.Data(at_);
    // Of 40 bytes without a blank, the first 32 are parsed and the other 8 stay unread.
    std::size_t length = 0;
    while (length < std::min(held, MaxIntegerLength) && !IsBlank(from[length])) ++length;
    if (length == 0) return 0;  // the end came first
    const auto value = ParseIntegerText(std::string_view(from, length));
    // Moved before the check, so the reader already stands behind the bad text when the error is
    // thrown.
    at_ += length;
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
    LinePlace line{at_, 0, 0};
    while (const std::size_t held = Held()) {
        const char* from = buffer_.Data(at_);
        const char* lf = FindByte(from, held, LineFeed);
        const char* to = lf ? lf : from + held;
        const auto size = static_cast<std::size_t>(to - from);
        line.length += size;
        // The length counts the whole line so far, CRs included, and only grows: once past `keep`,
        // no later piece of the line is appended again. A caller tells a dropped line from an
        // empty one by comparing the returned length with `keep`.
        if (line.length <= keep) {
            ForEachRunWithoutReturns(from, to, [&](const char* p, std::size_t run) {
                text.append(p, run);
                line.textLength += run;
            });
        } else {
            if (!text.empty()) text = std::string();  // too long to keep: its place is enough
            line.textLength +=
                size - static_cast<std::size_t>(std::count(from, to, CarriageReturn));
        }
        // The line feed itself is not counted: for "Ann\r\n" the length is 4, the text length 3,
        // and at_ rests on the LF.
        at_ += size;
        if (lf) break;
    }
    return line;
}

std::int64_t PupilFileReader::SkipAllLines() {
    std::int64_t lines = 0;
    bool open = false;  // bytes read since the last line end
    const CountLineFeedsIn countLineFeeds = CountLineFeedsInUse();
    while (const std::size_t held = Held()) {
        const char* from = buffer_.Data(at_);
        lines += countLineFeeds(from, held);
        // Overwritten by every fill, so after the loop it tells of the file's last byte alone.
        open = from[held - 1] != LineFeed;
        at_ += held;
    }
    // "a\nb" counts one line feed and an open line, so 2; "a\n" gives 1 and an empty file 0.
    return lines + (open ? 1 : 0);
}

bool ReadLineAgain(ByteSource& file, const PupilFileReader::LinePlace& line, std::size_t limit,
                   std::string& text) {
    // The first reading told the text's length: one too long is refused unread.
    if (line.textLength > limit) return false;
    text.clear();
    text.reserve(static_cast<std::size_t>(line.textLength));
    std::vector<char> chunk(64 * 1024);
    for (std::uint64_t offset = line.offset, end = line.offset + line.length; offset < end;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
        const std::size_t got = file.ReadAt(offset, chunk.data(), wanted);
        // The text then keeps what was read before, and the result is still true.
        if (got == 0) break;  // the file was cut short meanwhile
        ForEachRunWithoutReturns(
            chunk.data(), chunk.data() + got, [&](const char* p, std::size_t size) {
                // A file changed meanwhile may hold more than was counted; never more than that.
                text.append(
                    p, std::min(size, static_cast<std::size_t>(line.textLength) - text.size()));
            });
        // A read that returns less than wanted is no end: the next turn asks for the rest from
        // here.
        offset += got;
        ReportProgress(offset - line.offset, line.length);
    }
    return true;
}

}  // namespace ziaci
