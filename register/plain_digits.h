#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

namespace ziaci {

// The value of 1 to 8 decimal digits at `p` (8 bytes readable), computed eight digits at a time
// without a loop whose exit the processor has to guess; no value when they are not all digits.
inline std::optional<std::int32_t> PlainDigits(const char* p, std::size_t length) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (length == 0 || length > 8) return std::nullopt;
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // The digits move to the top bytes, '0's fill in below them: the same number in 8 digits.
    const unsigned shift = static_cast<unsigned>(8 * (8 - length));
    x = shift ? (x << shift) | (0x3030303030303030u >> (64 - shift)) : x;
    if ((((x + 0x4646464646464646u) | (x - 0x3030303030303030u)) & 0x8080808080808080u) != 0) {
        return std::nullopt;
    }
    x -= 0x3030303030303030u;
    x = (x * 10) + (x >> 8);
    x = (((x & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((x >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::int32_t>(x);
#else
    if (length == 0 || length > 8) return std::nullopt;
    std::int32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (p[i] < '0' || p[i] > '9') return std::nullopt;
        value = value * 10 + (p[i] - '0');
    }
    return value;
#endif
}

}  // namespace ziaci
