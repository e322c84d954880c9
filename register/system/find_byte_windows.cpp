/*
 * Finds a byte in steps of 64, then 16, then one at a time, each loop going on from the index
 * where the last one stopped; without SSE2 the last loop does it all.
 */
#include <bit>
#include <cstdint>

#include "system/find_byte.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ziaci {

const char* FindByte(const char* data, std::size_t size, char c) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    const auto hits = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), wanted);
    };
    // i never passes size, so the unsigned difference cannot wrap.
    for (; size - i >= 64; i += 64) {
        const __m128i a = hits(i), b = hits(i + 16), d = hits(i + 32), e = hits(i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(d, e))) == 0) continue;
        // Bit n stands for the byte at i + n, so the lowest set bit is the first hit: byte 5 of
        // the third block gives bit 32 + 5 = 37.
        const std::uint64_t mask =
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(a))) |
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(b))) << 16 |
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(d))) << 32 |
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(e))) << 48;
        return data + i + std::countr_zero(mask);
    }
    for (; size - i >= 16; i += 16) {
        if (const int mask = _mm_movemask_epi8(hits(i))) {
            return data + i + std::countr_zero(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == c) return data + i;
    }
    return nullptr;
}

}  // namespace ziaci
