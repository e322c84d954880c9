/*
 * Chooses the marking and line-feed counting functions for a vector target: the plain ones for
 * Plain, otherwise those the wide lookups return.
 */
#include "reading/block_marks.h"

#include <cstdint>
#include <cstring>

#include "reading/byte_marks.h"

namespace ziaci {
namespace {

bool MarkPlain(const char* p, std::size_t blocks, unsigned char* lineFeeds,
               unsigned char* returns) {
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const std::uint64_t feeds = Mask64(p, Mark::LineFeed);
        // A line feed at byte 70 belongs to block 1, whose word goes to lineFeeds + 8; memcpy
        // needs no alignment there.
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        if (returns) {
            const std::uint64_t crs = Mask64(p, Mark::CarriageReturn);
            std::memcpy(returns + 8 * block, &crs, 8);
        }
    }
    // Nothing here looked for Ctrl+Z, so false, which promises there is none, cannot be returned.
    return true;
}

}  // namespace

MarkBlocks MarkBlocksOf(VectorTarget target) {
    return target == VectorTarget::Plain ? MarkPlain : wide::MarksOf(target);
}

MarkBlocks MarkBlocksInUse() { return MarkBlocksOf(TargetInUse()); }

CountLineFeedsIn CountLineFeedsOf(VectorTarget target) {
    return target == VectorTarget::Plain ? CountLineFeeds : wide::LineFeedCountOf(target);
}

CountLineFeedsIn CountLineFeedsInUse() { return CountLineFeedsOf(TargetInUse()); }

}  // namespace ziaci
