// The wide marks of x86-64 processors, each built for its own instructions and run only where
// the processor has them (see vector_target_x86.cpp).
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reading/block_marks.h"
#include "text/pupil_text.h"

namespace ziaci::wide {
namespace {

// Finds line feeds, CRs and end-of-file marks 64 bytes at a time and counts line feeds, in one
// AVX2 and one AVX-512 form of each job. The marking functions write one 64-bit word a block, bit
// i standing for byte i, and return whether an end-of-file mark was met. The counting functions
// write nothing and take a run of any length. No state is kept between calls; callers get a
// function pointer from MarksOf or LineFeedCountOf and must run it only on a processor with those
// instructions.
[[gnu::target("avx2")]] std::uint64_t Mask64Avx2(const char* p, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // The cast to unsigned matters: movemask returns an int, negative when byte 31 matches, and
    // widening that would set all the high 32 bits.
    const auto lowBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const auto highBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return lowBits | (std::uint64_t{highBits} << 32);
}

// Reads blocks * 64 bytes at p and writes blocks * 8 bytes to each map. A line feed at byte 70 is
// bit 6 of block 1, stored as bit 6 of lineFeeds[8], so a reader may load the map from any byte
// boundary.
[[gnu::target("avx2")]] bool MarkAvx2(const char* p, std::size_t blocks, unsigned char* lineFeeds,
                                      unsigned char* returns) {
    std::uint64_t endMarks = 0;
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const std::uint64_t feeds = Mask64Avx2(p, '\n');
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        // A null `returns` means CRs are not wanted, which saves a pass over the block.
        if (returns) {
            const std::uint64_t crs = Mask64Avx2(p, '\r');
            std::memcpy(returns + 8 * block, &crs, 8);
        }
        // Gathered over all blocks without a branch: the result tells that a mark is there, not
        // where, so the caller must search for it.
        endMarks |= Mask64Avx2(p, EndOfFileMark);
    }
    return endMarks != 0;
}

[[gnu::target("avx512f,avx512bw")]] bool MarkAvx512(const char* p, std::size_t blocks,
                                                    unsigned char* lineFeeds,
                                                    unsigned char* returns) {
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i carriageReturn = _mm512_set1_epi8('\r');
    const __m512i endOfFileMark = _mm512_set1_epi8(EndOfFileMark);
    std::uint64_t endMarks = 0;
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const __m512i bytes = _mm512_loadu_si512(p);
        // The comparison gives the 64-bit word directly, with no halves to join.
        const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(bytes, lineFeed);
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        if (returns) {
            const std::uint64_t crs = _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
            std::memcpy(returns + 8 * block, &crs, 8);
        }
        endMarks |= _mm512_cmpeq_epi8_mask(bytes, endOfFileMark);
    }
    return endMarks != 0;
}

// The counts keep a byte counter a lane, folded into the total before any can overflow.
[[gnu::target("avx2")]] std::int64_t CountAvx2(const char* data, std::size_t size) {
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    std::int64_t count = 0;
    std::size_t i = 0;
    while (size - i >= 32) {
        __m256i counters = zero;
        // A counter gains at most one a block, so 255 blocks just fit a byte. For 10000 bytes the
        // rounds take 255 and 57 blocks, leaving 16 bytes to the last loop.
        const std::size_t blocks = std::min<std::size_t>((size - i) / 32, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            // A match is all ones, which is -1, so subtracting it adds one.
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, lineFeed));
        }
        // Against zero this adds up each group of eight counters into a 64-bit lane, at most 8 *
        // 255 = 2040.
        const __m256i sums = _mm256_sad_epu8(counters, zero);
        count += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    for (; i < size; ++i) count += data[i] == '\n';
    return count;
}

[[gnu::target("avx512f,avx512bw")]] std::int64_t CountAvx512(const char* data, std::size_t size) {
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    std::int64_t count = 0;
    std::size_t i = 0;
    while (size - i >= 64) {
        __m512i counters = zero;
        const std::size_t blocks = std::min<std::size_t>((size - i) / 64, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 64) {
            const __mmask64 hits = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + i), lineFeed);
            // Here a match is a mask bit, not -1, so one is added only in the lanes hit.
            counters = _mm512_mask_add_epi8(counters, hits, counters, one);
        }
        std::uint64_t sums[8];
        _mm512_storeu_si512(sums, _mm512_sad_epu8(counters, zero));
        for (const std::uint64_t sum : sums) count += static_cast<std::int64_t>(sum);
    }
    // Between 1 and 63 bytes are left here, so the shift stays below 64; 5 bytes left give the
    // mask 11111 in binary. The zeroed lanes cannot equal a line feed.
    if (i < size) {
        // The bytes past the end are left unread (and unfaulted), loaded as zeros.
        const __mmask64 rest = (std::uint64_t{1} << (size - i)) - 1;
        const __m512i tail = _mm512_maskz_loadu_epi8(rest, data + i);
        count += __builtin_popcountll(_mm512_cmpeq_epi8_mask(tail, lineFeed));
    }
    return count;
}

}  // namespace

// Any target but Avx512 gets the AVX2 form, so a value added to the enum needs its own case here
// and in LineFeedCountOf.
MarkBlocks MarksOf(VectorTarget target) {
    return target == VectorTarget::Avx512 ? MarkAvx512 : MarkAvx2;
}

CountLineFeedsIn LineFeedCountOf(VectorTarget target) {
    return target == VectorTarget::Avx512 ? CountAvx512 : CountAvx2;
}

}  // namespace ziaci::wide
