#pragma once

#include <cstddef>
#include <cstdint>

#include "reading/vector_target.h"

// The marks of the reading's buffer (a bit for each line feed and, where asked, each CR) made
// 64 bytes at a time in the vectors of the target in use, and the count of the line feeds in a
// run of bytes, made so too. The plain ways, 16 bytes a step, run everywhere and are the
// statements the wide ones are tested against.
namespace ziaci {

// Marks `blocks` blocks of 64 bytes at `p`: the line feeds of block i into the 8 bytes at
// `lineFeeds + 8 * i`, its CRs at `returns + 8 * i` unless `returns` is null, a bit a byte.
// False only when none of the bytes is a Ctrl+Z (the wide ways look for one as they mark,
// sparing the buffer a pass of its own; the plain way does not look).
using MarkBlocks = bool (*)(const char* p, std::size_t blocks, unsigned char* lineFeeds,
                            unsigned char* returns);

MarkBlocks MarkBlocksOf(VectorTarget target);
// The marks of the target in use.
MarkBlocks MarkBlocksInUse();

// How many line feeds `size` bytes at `data` hold.
using CountLineFeedsIn = std::int64_t (*)(const char* data, std::size_t size);

CountLineFeedsIn CountLineFeedsOf(VectorTarget target);
// The count of the target in use.
CountLineFeedsIn CountLineFeedsInUse();

namespace wide {
// A wide target's marks and count: see block_marks_x86.cpp.
MarkBlocks MarksOf(VectorTarget target);
CountLineFeedsIn LineFeedCountOf(VectorTarget target);
}  // namespace wide

}  // namespace ziaci
