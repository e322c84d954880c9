#pragma once

#include <cstddef>

#include "reading/vector_target.h"

// The marks of the reading's buffer (a bit for each line feed and, where asked, each CR) made
// 64 bytes at a time in the vectors of the target in use. The plain way, 16 bytes a step, runs
// everywhere and is the statement the wide ones are tested against.
namespace ziaci {

// Marks `blocks` blocks of 64 bytes at `p`: the line feeds of block i into the 8 bytes at
// `lineFeeds + 8 * i`, its CRs at `returns + 8 * i` unless `returns` is null, a bit a byte.
using MarkBlocks = void (*)(const char* p, std::size_t blocks, unsigned char* lineFeeds,
                            unsigned char* returns);

MarkBlocks MarkBlocksOf(VectorTarget target);
// The marks of the target in use.
MarkBlocks MarkBlocksInUse();

namespace wide {
// A wide target's marks: see block_marks_x86.cpp.
MarkBlocks MarksOf(VectorTarget target);
}  // namespace wide

}  // namespace ziaci
