/*
 * Implements the clock on the standard library, with wall time as whole nanoseconds since the
 * epoch and a wait that blocks the calling thread.
 */
#include "system/clock.h"

#include <chrono>
#include <thread>

namespace ziaci {
namespace {

class SystemTime final : public Clock {
public:
    std::int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(std::int64_t nanoseconds) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    }
};

}  // namespace

Clock& SystemClock() {
    // Built once, at the first call, even if several threads arrive together.
    static SystemTime clock;
    return clock;
}

}  // namespace ziaci
