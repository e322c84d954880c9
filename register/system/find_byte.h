#pragma once

#include <cstddef>

namespace ziaci {

// The first byte `c` of `size` bytes at `data`, or nullptr, as memchr. Linux: glibc's memchr.
// Windows: our own, 64 bytes a step with SSE2, as msvcrt's compares a byte at a time (under
// Wine 13 times slower than glibc's), and the reading looks for Ctrl+Z in every byte it reads.
// One file a system.
const char* FindByte(const char* data, std::size_t size, char c);

}  // namespace ziaci
