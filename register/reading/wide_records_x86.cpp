// The record loop in AVX-512 (F, BW, DQ, CD): see wide_records.h.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reading/block_marks.h"
#include "reading/wide_records.h"

#define ZIACI_AVX512 [[gnu::target("avx512f,avx512bw,avx512dq,avx512cd,bmi,bmi2")]]

namespace ziaci::wide {
namespace {

constexpr int Lanes = 8;

// Eight number lines, the first 8 bytes of each a lane of `x`, as PlainNumberLine reads them: bit i
// set where line i begins with 1 to 7 digits and then a blank, with `words` its digits' word. A
// line of 8 digits is left to PlainNumberLine (its blank lies past the 8 bytes loaded).
ZIACI_AVX512 inline __mmask8 NumberLines(__m512i x, __mmask8 lanes, __m512i& words) {
    const __m512i values = _mm512_sub_epi64(x, _mm512_set1_epi64(0x3030303030303030));
    const __m512i nonDigits = _mm512_and_si512(
        _mm512_or_si512(values, _mm512_add_epi64(x, _mm512_set1_epi64(0x4646464646464646))),
        _mm512_set1_epi64(static_cast<long long>(0x8080808080808080u)));
    // The first byte that is no digit, d, has the lowest mark, bit 8 d + 7: 56 - 8 d leading
    // zeros above it (64 where every byte is a digit).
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

// DigitWordValue, lane by lane.
ZIACI_AVX512 inline __m512i Values(__m512i x) {
    x = _mm512_add_epi64(_mm512_mullo_epi64(x, _mm512_set1_epi64(10)), _mm512_srli_epi64(x, 8));
    const __m512i pairs = _mm512_set1_epi64(0x000000FF000000FF);
    const __m512i high =
        _mm512_mullo_epi64(_mm512_and_si512(x, pairs), _mm512_set1_epi64(100 + (1000000ll << 32)));
    const __m512i low = _mm512_mullo_epi64(_mm512_and_si512(_mm512_srli_epi64(x, 16), pairs),
                                           _mm512_set1_epi64(1 + (10000ll << 32)));
    return _mm512_srli_epi64(_mm512_add_epi64(high, low), 32);
}

// DigitWordKey, lane by lane: the bytes of each word reversed.
ZIACI_AVX512 inline __m512i Keys(__m512i words) {
    const __m512i reverse =
        _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                        14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                        5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    return _mm512_shuffle_epi8(words, reverse);
}

ZIACI_AVX512 inline std::int64_t Sum(__m512i lanes) {
    alignas(64) std::int64_t each[Lanes];
    _mm512_store_si512(each, lanes);
    std::int64_t sum = 0;
    for (const std::int64_t lane : each) sum += lane;
    return sum;
}

template <bool WithNames>
ZIACI_AVX512 std::uint64_t ReadPlain(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end,
                                     Tally& tally) {
    __m512i ages = _mm512_setzero_si512();
    __m512i heights = _mm512_setzero_si512();
    std::int64_t count = 0;
    PlainRecord record;
    unsigned length;
    while (at < end && buffer.Hold(at, PlainRecordBytes) >= PlainRecordBytes) {
        const MarkedBuffer::View held = buffer.HeldView();
        std::size_t pos = static_cast<std::size_t>(at - held.offset);
        const std::size_t stop = static_cast<std::size_t>(
            std::min<std::uint64_t>(held.size - PlainRecordBytes + 1, end - held.offset));
        // One record read as the plain loop reads it, where the eight did not all pass.
        const auto takeOne = [&](std::size_t start) {
            if (!ReadPlainRecord<WithNames>(
                    held.bytes + start, MarkedBuffer::View::MarksAt(held.lineFeeds, start),
                    WithNames ? MarkedBuffer::View::MarksAt(held.returns, start) : 0, record,
                    length)) {
                return false;
            }
            if constexpr (WithNames) record.offset = held.offset + start;
            tally.TakePlain<WithNames>(record);
            return true;
        };
        bool plain = true;
        while (pos < stop) {
            // The records' starts, one after another: each waits on the last.
            alignas(64) std::uint64_t ageLines[Lanes] = {};
            alignas(64) std::uint64_t heightLines[Lanes] = {};
            std::size_t starts[Lanes + 1];
            int found = 0;
            std::size_t next = pos;
            for (; found < Lanes && next < stop; ++found) {
                const std::uint64_t marks = MarkedBuffer::View::MarksAt(held.lineFeeds, next);
                const std::uint64_t second = _blsr_u64(marks);
                const std::uint64_t third = _blsr_u64(second);
                const std::uint64_t fifth = _blsr_u64(_blsr_u64(third));
                if (fifth == 0) break;
                if constexpr (WithNames) {
                    // As ReadPlainRecord: no CR inside a name but right before its line feed.
                    const unsigned first = static_cast<unsigned>(_tzcnt_u64(marks));
                    const unsigned surname = static_cast<unsigned>(_tzcnt_u64(second));
                    const std::uint64_t nameBytes = (std::uint64_t{1} << surname) - 1;
                    const std::uint64_t lastBytes =
                        (first > 0 ? std::uint64_t{1} << (first - 1) : 0) |
                        (std::uint64_t{1} << (surname - 1));
                    if ((MarkedBuffer::View::MarksAt(held.returns, next) & nameBytes &
                         ~lastBytes) != 0) {
                        break;
                    }
                }
                starts[found] = next;
                std::memcpy(&ageLines[found], held.bytes + next + _tzcnt_u64(second) + 1, 8);
                std::memcpy(&heightLines[found], held.bytes + next + _tzcnt_u64(third) + 1, 8);
                next += _tzcnt_u64(fifth) + 1;
            }
            starts[found] = next;
            const auto lanes = static_cast<__mmask8>((1u << found) - 1);
            __m512i ageWords, heightWords;
            const __mmask8 passed = NumberLines(_mm512_load_si512(ageLines), lanes, ageWords) &
                                    NumberLines(_mm512_load_si512(heightLines), lanes, heightWords);
            // The records before the first that did not pass.
            const auto failed = static_cast<unsigned>(lanes & ~passed);
            const auto taken = static_cast<__mmask8>(failed ? (failed & -failed) - 1 : lanes);
            const int takenCount = __builtin_popcount(taken);
            if constexpr (WithNames) {
                const BestHeight& best = *tally.Search();
                const __m512i keys = Keys(heightWords);
                const __m512i bestKey = _mm512_set1_epi64(best.Key());
                const __mmask8 beats =
                    taken & (best.Taller() ? _mm512_cmpgt_epi64_mask(keys, bestKey)
                                           : _mm512_cmplt_epi64_mask(keys, bestKey));
                if (beats) {
                    // In order, as the plain loop takes them: the earliest best wins.
                    for (int i = 0; i < takenCount; ++i) takeOne(starts[i]);
                } else {
                    count += takenCount;
                }
            } else {
                ages = _mm512_mask_add_epi64(ages, taken, ages, Values(ageWords));
                heights = _mm512_mask_add_epi64(heights, taken, heights, Values(heightWords));
                count += takenCount;
            }
            pos = starts[takenCount];
            if (takenCount < Lanes && pos < stop) {
                // A record the eight could not read, or the first that is not plain.
                if (!takeOne(pos)) {
                    plain = false;
                    break;
                }
                pos += length;
            }
        }
        at = held.offset + pos;
        if (!plain) break;
    }
    tally.TakePlainRun(count, Sum(ages), Sum(heights));
    return at;
}

bool HasAvx512ForRecords() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

}  // namespace

PlainRecordsReader RecordsReader(bool withNames) {
    if (TargetInUse() != MarkTarget::Avx512) return nullptr;
    static const bool has = HasAvx512ForRecords();
    if (!has) return nullptr;
    return withNames ? ReadPlain<true> : ReadPlain<false>;
}

}  // namespace ziaci::wide
