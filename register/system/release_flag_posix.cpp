/*
 * Stores the flag before waking every waiter, who then sees what was written before Set().
 */
#include "system/release_flag.h"

namespace ziaci {

void ReleaseFlag::Set() {
    set_.store(true, std::memory_order_release);
    set_.notify_all();
}

void ReleaseFlag::Wait() { set_.wait(false, std::memory_order_acquire); }

}  // namespace ziaci
