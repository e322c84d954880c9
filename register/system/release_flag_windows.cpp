#include <windows.h>

#include "system/release_flag.h"

namespace ziaci {

// The system waits on the flag's own byte.
static_assert(sizeof(std::atomic<bool>) == sizeof(bool));

void ReleaseFlag::Set() {
    set_.store(true, std::memory_order_release);
    WakeByAddressAll(&set_);
}

void ReleaseFlag::Wait() {
    while (!IsSet()) {
        bool unset = false;
        WaitOnAddress(&set_, &unset, sizeof unset, INFINITE);
    }
}

}  // namespace ziaci
