#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the line feeds, CRs and blanks lie in a run of bytes, found a block at a time: the
// reader and the parallel scan find lines and records from these marks.
namespace ziaci {

enum class Mark { LineFeed, CarriageReturn, Blank };

// Bit i: byte p[i] of the 16 is of that kind (a blank: code 32 or less).
[[gnu::always_inline]] inline std::uint64_t Mask16(const char* p, Mark mark) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = mark == Mark::LineFeed ? _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))
                        : mark == Mark::CarriageReturn
                            ? _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))
                            : _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v);
    return static_cast<std::uint16_t>(_mm_movemask_epi8(hit));
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        const bool hit = mark == Mark::LineFeed         ? p[i] == '\n'
                         : mark == Mark::CarriageReturn ? p[i] == '\r'
                                                        : static_cast<unsigned char>(p[i]) <= 32;
        if (hit) mask |= std::uint64_t{1} << i;
    }
    return mask;
#endif
}

// The marks of 64 bytes at `p`, a bit a byte.
[[gnu::always_inline]] inline std::uint64_t Mask64(const char* p, Mark mark) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; i += 16) mask |= Mask16(p + i, mark) << i;
    return mask;
}

// How many line feeds `size` bytes at `data` hold.
inline std::int64_t CountLineFeeds(const char* data, std::size_t size) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Byte counters of line feeds, folded into the total before any of them can overflow.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 16) {
        __m128i counters = zero;
        const std::size_t blocks = std::min<std::size_t>((size - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, lineFeed));
        }
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < size; ++i) count += data[i] == '\n';
    return count;
}

}  // namespace ziaci
