#pragma once

#include <vector>

// Which vectors the reading's wide parts (the buffer's marks, the record loop) are built for and
// run with: the widest this processor has, chosen once at start. The plain form runs everywhere
// and is the statement the wide ones are tested against.
namespace ziaci {

enum class VectorTarget { Plain, Avx2, Avx512 };

// The targets this processor runs, Plain first.
std::vector<VectorTarget> TargetsOfThisProcessor();
const char* NameOf(VectorTarget target);
// The widest of TargetsOfThisProcessor.
VectorTarget ChosenTarget();
// The target the reading uses: the chosen one, or the one set for tests.
VectorTarget TargetInUse();
// For tests and benchmarks: the reading uses `target` (one of TargetsOfThisProcessor) from now on.
void UseVectorTargetForTests(VectorTarget target);

// The wide targets the processor has everything for: see vector_target_x86.cpp.
std::vector<VectorTarget> WideTargetsOfThisProcessor();

}  // namespace ziaci
