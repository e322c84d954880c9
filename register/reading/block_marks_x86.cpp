// The wide marks of x86-64 processors, each built for its own instructions and run only where
// the processor has them (see vector_target_x86.cpp).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "reading/block_marks.h"

namespace ziaci::wide {
namespace {

[[gnu::target("avx2")]] std::uint64_t Mask64Avx2(const char* p, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const auto lowBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const auto highBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return lowBits | (std::uint64_t{highBits} << 32);
}

[[gnu::target("avx2")]] void MarkAvx2(const char* p, std::size_t blocks, unsigned char* lineFeeds,
                                      unsigned char* returns) {
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const std::uint64_t feeds = Mask64Avx2(p, '\n');
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        if (returns) {
            const std::uint64_t crs = Mask64Avx2(p, '\r');
            std::memcpy(returns + 8 * block, &crs, 8);
        }
    }
}

[[gnu::target("avx512f,avx512bw")]] void MarkAvx512(const char* p, std::size_t blocks,
                                                    unsigned char* lineFeeds,
                                                    unsigned char* returns) {
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i carriageReturn = _mm512_set1_epi8('\r');
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(bytes, lineFeed);
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        if (returns) {
            const std::uint64_t crs = _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
            std::memcpy(returns + 8 * block, &crs, 8);
        }
    }
}

}  // namespace

MarkBlocks MarksOf(VectorTarget target) {
    return target == VectorTarget::Avx512 ? MarkAvx512 : MarkAvx2;
}

}  // namespace ziaci::wide
