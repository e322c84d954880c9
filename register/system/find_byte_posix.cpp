/*
 * Leaves the search to memchr, whose untyped result needs the cast.
 */
#include <cstring>

#include "system/find_byte.h"

namespace ziaci {

const char* FindByte(const char* data, std::size_t size, char c) {
    return static_cast<const char*>(std::memchr(data, c, size));
}

}  // namespace ziaci
