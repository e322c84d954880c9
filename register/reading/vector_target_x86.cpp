// The wide targets of x86-64 processors, each offered only where the processor says it has every
// instruction that the marks and the record loop of that target use (and the system saves its
// registers). AVX2 has been in most PCs since 2013, though low-end Celerons and Pentiums lacked
// it for years after; AVX-512 with byte compares in some since 2017.
#include "reading/vector_target.h"

namespace ziaci {

std::vector<VectorTarget> WideTargetsOfThisProcessor() {
    __builtin_cpu_init();
    std::vector<VectorTarget> targets;
    const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (bmi && __builtin_cpu_supports("avx2")) targets.push_back(VectorTarget::Avx2);
    if (bmi && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd")) {
        targets.push_back(VectorTarget::Avx512);
    }
    return targets;
}

}  // namespace ziaci
