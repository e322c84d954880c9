#pragma once

#include <cstddef>
#include <vector>

// The marks of the reading's buffer (a bit for each line feed and, where asked, each CR) made
// 64 bytes at a time in the widest vectors the processor has, chosen once at start. The plain
// way, 16 bytes a step, runs everywhere and is the statement the wide ones are tested against.
namespace ziaci {

enum class MarkTarget { Plain, Avx2, Avx512 };

// Marks `blocks` blocks of 64 bytes at `p`: the line feeds of block i into the 8 bytes at
// `lineFeeds + 8 * i`, its CRs at `returns + 8 * i` unless `returns` is null, a bit a byte.
using MarkBlocks = void (*)(const char* p, std::size_t blocks, unsigned char* lineFeeds,
                            unsigned char* returns);

// The targets this processor runs, Plain first.
std::vector<MarkTarget> TargetsOfThisProcessor();
const char* NameOf(MarkTarget target);
MarkBlocks MarkBlocksOf(MarkTarget target);
// The widest of TargetsOfThisProcessor.
MarkTarget ChosenTarget();
// The target the reading uses: the chosen one, or the one set for tests; and its marks.
MarkTarget TargetInUse();
MarkBlocks MarkBlocksInUse();
// For tests: the reading uses `target` (one of TargetsOfThisProcessor) from now on.
void UseMarkTargetForTests(MarkTarget target);

// Where the processor gives wider vectors than the plain way: see block_marks_x86.cpp.
namespace wide {
std::vector<MarkTarget> Targets();
MarkBlocks Of(MarkTarget target);
}  // namespace wide

}  // namespace ziaci
