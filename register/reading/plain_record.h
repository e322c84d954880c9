#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "reading/marked_buffer.h"
#include "reading/plain_digits.h"

// The one statement of which records can be read at once: five lines laid out as the program
// writes them, within the 57 bytes that a position's marks tell of at least, that the exact
// line-by-line reading reads to the same values and ends at the same place. The loop below
// reads them so, for the sequential reading and for every part of the parallel one.
namespace ziaci {

// The bytes from a plain record's start that must be data: its marks' 64, whose lines' digits
// are read 8 bytes at a time.
constexpr std::size_t PlainRecordBytes = 64;

// A five-line record laid out as the program writes it: names, age and height lines.
struct PlainRecord {
    std::string_view firstName;  // valid until the next read; empty unless asked for
    std::string_view surname;
    std::uint64_t ageDigits;  // digit words: see DigitWordOfFirst
    std::uint64_t heightDigits;
    std::uint64_t offset = 0;  // of its first byte in the file, where names are asked for
};

// A number line must start with 1 to 8 digits and a blank: blanks first would carry the
// reading on to the following lines. True then, with the digits as a digit word (see
// DigitWordOfFirst), the bytes after them shifted out; 9 bytes at `line` are readable.
[[gnu::always_inline]] inline bool PlainNumberLine(const char* line, std::uint64_t& word) {
    std::uint64_t x;
    std::memcpy(&x, line, 8);
    const std::uint64_t nonDigits = NonDigitBytes(x);
    const unsigned digits = nonDigits ? static_cast<unsigned>(__builtin_ctzll(nonDigits)) / 8 : 8;
    if (digits == 0 || static_cast<unsigned char>(line[digits]) > 32) return false;
    word = DigitWordOfFirst(x, digits);
    return true;
}

// True when the names, ended by line feeds at `firstEnd` and `surnameEnd` from the record's
// start, hold no CR but one right before its line feed, which is cut off (`returns`: the
// record's CR marks). A CR inside a name is left out of it by the exact reading.
inline bool NamesWithoutReturns(std::uint64_t returns, unsigned firstEnd, unsigned surnameEnd) {
    const std::uint64_t nameBytes = (std::uint64_t{1} << surnameEnd) - 1;
    const std::uint64_t lastBytes = (firstEnd > 0 ? std::uint64_t{1} << (firstEnd - 1) : 0) |
                                    (std::uint64_t{1} << (surnameEnd - 1));
    return (returns & nameBytes & ~lastBytes) == 0;
}

// The record at `p`, of whose bytes at least PlainRecordBytes are data (and 8 more readable),
// with `lineFeeds` and `returns` the marks of its LF and CR bytes from `p` on, a bit a byte.
// True, with the record's length in bytes, when it holds nothing the exact reading would treat
// otherwise: five line feeds within the marks, names without a CR inside (looked at only
// `WithNames`), age and height lines beginning with 1 to 8 digits and then a blank.
template <bool WithNames>
[[gnu::always_inline]] inline bool ReadPlainRecord(const char* p, std::uint64_t lineFeeds,
                                                   std::uint64_t returns, PlainRecord& record,
                                                   unsigned& length) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // The marks from the n-th line feed on: the fifth's presence implies the others', and
    // the next record's start waits only on these few steps.
    std::uint64_t from[5];
    from[0] = lineFeeds;
#pragma GCC unroll 5
    for (int n = 1; n < 5; ++n) from[n] = from[n - 1] & (from[n - 1] - 1);
    if (from[4] == 0) return false;
    unsigned ends[5];
#pragma GCC unroll 5
    for (int n = 0; n < 5; ++n) ends[n] = static_cast<unsigned>(__builtin_ctzll(from[n]));
    if (!PlainNumberLine(p + ends[1] + 1, record.ageDigits) ||
        !PlainNumberLine(p + ends[2] + 1, record.heightDigits)) {
        return false;
    }
    if constexpr (WithNames) {
        if (!NamesWithoutReturns(returns, ends[0], ends[1])) return false;
        const auto cut = [p](unsigned end) { return end > 0 && p[end - 1] == '\r' ? 1u : 0u; };
        record.firstName = std::string_view(p, ends[0] - cut(ends[0]));
        record.surname = std::string_view(p + ends[0] + 1, ends[1] - ends[0] - 1 - cut(ends[1]));
    } else {
        (void)returns;
    }
    length = ends[4] + 1;
    return true;
}

// The record at `pos` of the bytes held, with its marks: see ReadPlainRecord.
template <bool WithNames>
[[gnu::always_inline]] inline bool ReadPlainRecordAt(const MarkedBuffer::View& held,
                                                     std::size_t pos, PlainRecord& record,
                                                     unsigned& length) {
    return ReadPlainRecord<WithNames>(
        held.bytes + pos, MarkedBuffer::View::MarksAt(held.lineFeeds, pos),
        WithNames ? MarkedBuffer::View::MarksAt(held.returns, pos) : 0, record, length);
}

// Where records stop being read at once in the bytes held: the first start, from the held
// bytes' own, without PlainRecordBytes of data after it, or `end`, whichever comes first.
inline std::size_t PlainStop(const MarkedBuffer::View& held, std::uint64_t end) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(held.size - PlainRecordBytes + 1, end - held.offset));
}

// Reads record after record at once from `at`, a record's start, handing each to `take`, while
// they start before `end` and are plain, with PlainRecordBytes of data after their start.
// Returns the start of the first record it did not take, which the exact reading reads.
template <bool WithNames, typename Take>
std::uint64_t ReadPlainRecords(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end,
                               Take&& take) {
    PlainRecord record;
    unsigned length;
    while (at < end && buffer.Hold(at, PlainRecordBytes) >= PlainRecordBytes) {
        // The position stays in a register: each record's start depends on the last's.
        const MarkedBuffer::View held = buffer.HeldView();
        std::size_t pos = static_cast<std::size_t>(at - held.offset);
        const std::size_t stop = PlainStop(held, end);
        while (pos < stop && ReadPlainRecordAt<WithNames>(held, pos, record, length)) {
            if constexpr (WithNames) record.offset = held.offset + pos;
            take(record);
            pos += length;
        }
        at = held.offset + pos;
        if (pos < stop) break;  // a record that is not plain
    }
    return at;
}

}  // namespace ziaci
