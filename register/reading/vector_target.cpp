/*
 * Lists the vector targets this processor can run and settles on one for the whole process.
 * TargetInUse keeps the choice in an atomic, which a test can overwrite to force another target.
 */
#include "reading/vector_target.h"

#include <atomic>

namespace ziaci {
namespace {

// None: not yet chosen.
std::atomic<int> inUse{-1};

}  // namespace

std::vector<VectorTarget> TargetsOfThisProcessor() {
    // Plain comes first, so the list is never empty and ChosenTarget, which takes the last entry,
    // falls back to it.
    std::vector<VectorTarget> targets{VectorTarget::Plain};
    for (const VectorTarget target : WideTargetsOfThisProcessor()) targets.push_back(target);
    return targets;
}

const char* NameOf(VectorTarget target) {
    switch (target) {
        case VectorTarget::Avx2:
            return "AVX2";
        case VectorTarget::Avx512:
            return "AVX-512";
        case VectorTarget::Plain:
            break;
    }
    return "plain";
}

VectorTarget ChosenTarget() {
    static const VectorTarget chosen = TargetsOfThisProcessor().back();
    return chosen;
}

VectorTarget TargetInUse() {
    const int target = inUse.load(std::memory_order_relaxed);
    if (target >= 0) return static_cast<VectorTarget>(target);
    const VectorTarget chosen = ChosenTarget();
    // Threads arriving here together store the same value, as ChosenTarget computes it once.
    inUse.store(static_cast<int>(chosen), std::memory_order_relaxed);
    return chosen;
}

void UseVectorTargetForTests(VectorTarget target) { inUse = static_cast<int>(target); }

}  // namespace ziaci
