// The record loop's eight-lane operations in AVX-512 (F, BW, DQ, CD): included by
// wide_records_x86.cpp in a namespace of their own, before the loop (wide_records_loop.h).
// No include guard: each inclusion is a target's own.
#define ZIACI_WIDE [[gnu::target("avx512f,avx512bw,avx512dq,avx512cd,bmi,bmi2")]]

using Words = __m512i;
using Sums = __m512i;

// The first byte that is no digit, d, has the lowest mark, bit 8 d + 7: 56 - 8 d leading zeros
// above it (64 where every byte is a digit). A line of 8 digits is left to PlainNumberLine (its
// blank lies past the 8 bytes loaded).
ZIACI_WIDE inline unsigned NumberLines(const std::uint64_t* lines, unsigned lanes, Words& words) {
    const __m512i x = _mm512_load_si512(lines);
    const __m512i values = _mm512_sub_epi64(x, _mm512_set1_epi64(0x3030303030303030));
    const __m512i nonDigits = _mm512_and_si512(
        _mm512_or_si512(values, _mm512_add_epi64(x, _mm512_set1_epi64(0x4646464646464646))),
        _mm512_set1_epi64(static_cast<long long>(0x8080808080808080u)));
    const __m512i lowest =
        _mm512_and_si512(nonDigits, _mm512_sub_epi64(_mm512_setzero_si512(), nonDigits));
    const __m512i leading = _mm512_lzcnt_epi64(lowest);
    const __mmask8 oneToSeven = _mm512_cmple_epu64_mask(leading, _mm512_set1_epi64(48));
    const __m512i blank =
        _mm512_and_si512(_mm512_srlv_epi64(x, _mm512_sub_epi64(_mm512_set1_epi64(56), leading)),
                         _mm512_set1_epi64(0xFF));
    const __mmask8 blankAfter = _mm512_cmple_epu64_mask(blank, _mm512_set1_epi64(32));
    words = _mm512_sllv_epi64(values, _mm512_add_epi64(leading, _mm512_set1_epi64(8)));
    return lanes & oneToSeven & blankAfter;
}

// DigitWordValue, lane by lane, added to `sums` in the lanes of `taken`.
ZIACI_WIDE inline void AddValues(Sums& sums, Words x, unsigned taken) {
    x = _mm512_add_epi64(_mm512_mullo_epi64(x, _mm512_set1_epi64(10)), _mm512_srli_epi64(x, 8));
    const __m512i pairs = _mm512_set1_epi64(0x000000FF000000FF);
    const __m512i high =
        _mm512_mullo_epi64(_mm512_and_si512(x, pairs), _mm512_set1_epi64(100 + (1000000ll << 32)));
    const __m512i low = _mm512_mullo_epi64(_mm512_and_si512(_mm512_srli_epi64(x, 16), pairs),
                                           _mm512_set1_epi64(1 + (10000ll << 32)));
    const __m512i values = _mm512_srli_epi64(_mm512_add_epi64(high, low), 32);
    sums = _mm512_mask_add_epi64(sums, static_cast<__mmask8>(taken), sums, values);
}

// DigitWordKey (the bytes of each word reversed) against the best key.
ZIACI_WIDE inline bool Beats(Words words, std::int64_t key, bool taller, unsigned taken) {
    const __m512i reverse =
        _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                        14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                        5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i keys = _mm512_shuffle_epi8(words, reverse);
    const __m512i best = _mm512_set1_epi64(key);
    return (taken & (taller ? _mm512_cmpgt_epi64_mask(keys, best)
                            : _mm512_cmplt_epi64_mask(keys, best))) != 0;
}

ZIACI_WIDE inline std::int64_t Total(Sums sums) {
    alignas(64) std::int64_t each[8];
    _mm512_store_si512(each, sums);
    std::int64_t total = 0;
    for (const std::int64_t lane : each) total += lane;
    return total;
}
