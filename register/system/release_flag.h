#pragma once

#include <atomic>

namespace ziaci {

// A flag set once, for which threads wait asleep. Linux: C++20's wait on the flag, measured
// faster here on a cold file than a wait on a four-byte word or on a condition (see
// docs/measurements). Windows: the system's WaitOnAddress, as libstdc++ there puts the waits of
// many flags in one queue and was seen to lose a wake. One file a system.
class ReleaseFlag {
public:
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    void Set();
    void Wait();

private:
    std::atomic<bool> set_{false};
};

}  // namespace ziaci
