#include "reading/block_marks.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "reading/byte_marks.h"

namespace ziaci {
namespace {

void MarkPlain(const char* p, std::size_t blocks, unsigned char* lineFeeds,
               unsigned char* returns) {
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const std::uint64_t feeds = Mask64(p, Mark::LineFeed);
        std::memcpy(lineFeeds + 8 * block, &feeds, 8);
        if (returns) {
            const std::uint64_t crs = Mask64(p, Mark::CarriageReturn);
            std::memcpy(returns + 8 * block, &crs, 8);
        }
    }
}

}  // namespace

std::vector<MarkTarget> TargetsOfThisProcessor() {
    std::vector<MarkTarget> targets{MarkTarget::Plain};
    for (const MarkTarget target : wide::Targets()) targets.push_back(target);
    return targets;
}

const char* NameOf(MarkTarget target) {
    switch (target) {
        case MarkTarget::Avx2:
            return "AVX2";
        case MarkTarget::Avx512:
            return "AVX-512";
        case MarkTarget::Plain:
            break;
    }
    return "plain";
}

MarkBlocks MarkBlocksOf(MarkTarget target) {
    return target == MarkTarget::Plain ? MarkPlain : wide::Of(target);
}

MarkTarget ChosenTarget() {
    static const MarkTarget chosen = TargetsOfThisProcessor().back();
    return chosen;
}

namespace {
// None: not yet chosen.
std::atomic<int> inUse{-1};
}  // namespace

MarkTarget TargetInUse() {
    const int target = inUse.load(std::memory_order_relaxed);
    if (target >= 0) return static_cast<MarkTarget>(target);
    const MarkTarget chosen = ChosenTarget();
    inUse.store(static_cast<int>(chosen), std::memory_order_relaxed);
    return chosen;
}

MarkBlocks MarkBlocksInUse() { return MarkBlocksOf(TargetInUse()); }

void UseMarkTargetForTests(MarkTarget target) { inUse = static_cast<int>(target); }

}  // namespace ziaci
