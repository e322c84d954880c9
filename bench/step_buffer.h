#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// The floors read as `cat` does: 128 KiB a read into a buffer on a page boundary, as the
// register's are. Into a plain allocation of this size, which lands a few bytes past a page, the
// same reads took 1.03-1.12 times as long here.
constexpr std::size_t ReadStep = 128 * 1024;

class StepBuffer {
public:
    char* Data() {
        return storage_.data() + (Page - reinterpret_cast<std::uintptr_t>(storage_.data()) % Page);
    }

private:
    static constexpr std::size_t Page = 4096;
    std::vector<char> storage_ = std::vector<char>(ReadStep + Page);
};

}  // namespace bench
