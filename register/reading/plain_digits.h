#pragma once

#include <cstdint>
#include <cstring>

namespace ziaci {

// Bit 7 of each byte of `x` (as loaded on a little-endian processor) that is no decimal digit.
// Exact up to the first such byte in memory order; above it, borrows and carries may mark
// more, which no caller looks at.
inline std::uint64_t NonDigitBytes(std::uint64_t x) {
    return ((x - 0x3030303030303030u) | (x + 0x4646464646464646u)) & 0x8080808080808080u;
}

// The first `digits` (1 to 8) bytes of `x`, all digits, as a digit word: eight bytes of the
// digits' values (0 to 9), the number right-aligned and filled with zeros, the most
// significant digit first in memory. Computed without a loop whose exit the processor has to
// guess.
inline std::uint64_t DigitWordOfFirst(std::uint64_t x, unsigned digits) {
    return (x - 0x3030303030303030u) << (8 * (8 - digits));
}

// The value of a digit word.
inline std::int32_t DigitWordValue(std::uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = (x * 10) + (x >> 8);
    x = (((x & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::int32_t>(x);
#else
    unsigned char digits[8];
    std::memcpy(digits, &x, 8);
    std::int32_t value = 0;
    for (unsigned char d : digits) value = value * 10 + d;
    return value;
#endif
}

// A key of a digit word that orders words as their values.
inline std::uint64_t DigitWordKey(std::uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(x);
#else
    return x;
#endif
}

// A key of a height that orders as DigitWordKey orders plain heights: below every plain
// height when negative, above every one when it has more than 8 digits.
inline std::int64_t HeightKey(std::int32_t height) {
    constexpr std::int32_t maxPlain = 99999999;
    if (height < 0) return -1;
    if (height > maxPlain) return INT64_MAX;
    std::uint64_t word = 0;
    for (int byte = 7; byte >= 0; --byte, height /= 10) {
        word |= static_cast<std::uint64_t>(height % 10) << (8 * byte);
    }
    return static_cast<std::int64_t>(DigitWordKey(word));
}

// The sums of many pairs of digit words, added digit by digit in the bytes of a word and
// carried into wider counters before a byte can overflow: no multiply per number.
class DigitWordSums {
public:
    void Add(std::uint64_t first, std::uint64_t second) {
        bytes_[0] += first;
        bytes_[1] += second;
        if (++inBytes_ == MaxInBytes) SpreadBytes();
    }
    std::int64_t Total(int which) {
        SpreadBytes();
        Collect();
        return totals_[which];
    }

private:
    static constexpr int MaxInBytes = 28;   // 28 nines fit a byte
    static constexpr int MaxInLanes = 257;  // and 257 such bytes a 16-bit lane
    static constexpr std::uint64_t EvenBytes = 0x00FF00FF00FF00FFu;

    [[gnu::noinline]] void SpreadBytes() {
        for (int i = 0; i < 2; ++i) {
            even_[i] += bytes_[i] & EvenBytes;
            odd_[i] += (bytes_[i] >> 8) & EvenBytes;
            bytes_[i] = 0;
        }
        inBytes_ = 0;
        if (++inLanes_ == MaxInLanes) Collect();
    }
    void Collect() {
        for (int i = 0; i < 2; ++i) {
            std::int64_t place = 100000000;
            for (int byte = 0; byte < 8; ++byte) {
                place /= 10;
                const std::uint64_t lanes = byte % 2 == 0 ? even_[i] : odd_[i];
                totals_[i] +=
                    static_cast<std::int64_t>((lanes >> (16 * (byte / 2))) & 0xFFFF) * place;
            }
            even_[i] = odd_[i] = 0;
        }
        inLanes_ = 0;
    }

    std::uint64_t bytes_[2] = {};
    std::uint64_t even_[2] = {};  // 16-bit lanes: the sums of digit bytes 0, 2, 4 and 6
    std::uint64_t odd_[2] = {};   // and of bytes 1, 3, 5 and 7
    int inBytes_ = 0;
    int inLanes_ = 0;
    std::int64_t totals_[2] = {};
};

}  // namespace ziaci
