// The record loop's eight-lane operations in AVX2, in two halves of four: included by
// wide_records_x86.cpp in a namespace of their own, before the loop (wide_records_loop.h).
// No include guard: each inclusion is a target's own.
#define ZIACI_WIDE [[gnu::target("avx2,bmi,bmi2")]]

// Eight lanes in two halves of four.
struct Words {
    __m256i half[2];
};
using Sums = Words;

// The lanes of `bits` (four, from `first`) as a vector mask.
ZIACI_WIDE inline __m256i LaneMask(unsigned bits, int first) {
    const __m256i each = _mm256_set_epi64x(8, 4, 2, 1);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits >> first), each);
    return _mm256_cmpeq_epi64(set, each);
}

ZIACI_WIDE inline unsigned LaneBits(__m256i mask) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(mask)));
}

// As in AVX-512, with the digits counted byte by byte: the bytes from the first that is no
// digit on are all set (a prefix of ORs within each lane), and the digits are those left.
ZIACI_WIDE inline unsigned NumberLines(const std::uint64_t* lines, unsigned lanes, Words& words) {
    unsigned passed = 0;
    for (int h = 0; h < 2; ++h) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(lines + 4 * h));
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8('0' - 1)),
                                               _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), x));
        __m256i from = _mm256_andnot_si256(digit, _mm256_set1_epi8(-1));
        from = _mm256_or_si256(from, _mm256_slli_epi64(from, 8));
        from = _mm256_or_si256(from, _mm256_slli_epi64(from, 16));
        from = _mm256_or_si256(from, _mm256_slli_epi64(from, 32));
        const __m256i digits =
            _mm256_sad_epu8(_mm256_andnot_si256(from, _mm256_set1_epi8(1)), _mm256_setzero_si256());
        const __m256i oneToSeven =
            _mm256_and_si256(_mm256_cmpgt_epi64(digits, _mm256_setzero_si256()),
                             _mm256_cmpgt_epi64(_mm256_set1_epi64x(8), digits));
        const __m256i bits = _mm256_slli_epi64(digits, 3);
        const __m256i blank =
            _mm256_and_si256(_mm256_srlv_epi64(x, bits), _mm256_set1_epi64x(0xFF));
        const __m256i blankAfter = _mm256_cmpgt_epi64(_mm256_set1_epi64x(33), blank);
        const __m256i values = _mm256_sub_epi64(x, _mm256_set1_epi64x(0x3030303030303030));
        words.half[h] = _mm256_sllv_epi64(values, _mm256_sub_epi64(_mm256_set1_epi64x(64), bits));
        passed |= LaneBits(_mm256_and_si256(oneToSeven, blankAfter)) << (4 * h);
    }
    return lanes & passed;
}

// DigitWordValue, lane by lane: the word's digit pairs (x * 10 + x >> 8 puts each pair's
// value in bytes 0, 2, 4 and 6) weighted by their places, with 32-bit multiplies.
ZIACI_WIDE inline void AddValues(Sums& sums, const Words& words, unsigned taken) {
    for (int h = 0; h < 2; ++h) {
        __m256i x = words.half[h];
        x = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(x, 3), _mm256_slli_epi64(x, 1)),
                             _mm256_srli_epi64(x, 8));
        const __m256i byte = _mm256_set1_epi64x(0xFF);
        const __m256i values = _mm256_add_epi64(
            _mm256_add_epi64(
                _mm256_mul_epu32(_mm256_and_si256(x, byte), _mm256_set1_epi64x(1000000)),
                _mm256_mul_epu32(_mm256_and_si256(_mm256_srli_epi64(x, 16), byte),
                                 _mm256_set1_epi64x(10000))),
            _mm256_add_epi64(_mm256_mul_epu32(_mm256_and_si256(_mm256_srli_epi64(x, 32), byte),
                                              _mm256_set1_epi64x(100)),
                             _mm256_and_si256(_mm256_srli_epi64(x, 48), byte)));
        sums.half[h] =
            _mm256_add_epi64(sums.half[h], _mm256_and_si256(values, LaneMask(taken, 4 * h)));
    }
}

ZIACI_WIDE inline bool Beats(const Words& words, std::int64_t key, bool taller, unsigned taken) {
    const __m256i reverse = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                            9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i best = _mm256_set1_epi64x(key);
    unsigned beats = 0;
    for (int h = 0; h < 2; ++h) {
        const __m256i keys = _mm256_shuffle_epi8(words.half[h], reverse);
        beats |= LaneBits(taller ? _mm256_cmpgt_epi64(keys, best) : _mm256_cmpgt_epi64(best, keys))
                 << (4 * h);
    }
    return (beats & taken) != 0;
}

ZIACI_WIDE inline std::int64_t Total(const Sums& sums) {
    alignas(32) std::int64_t each[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(each), sums.half[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(each + 4), sums.half[1]);
    std::int64_t total = 0;
    for (const std::int64_t lane : each) total += lane;
    return total;
}
