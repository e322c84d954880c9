#pragma once

#include <cstdint>

// The time of day by the system's clock, which the file system stamps file times by, and a
// wait on it. Code that asks the time takes a clock, so that a test can give its own.
namespace ziaci {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since 1970.
    virtual std::int64_t Now() = 0;
    // Waits about `nanoseconds`.
    virtual void Sleep(std::int64_t nanoseconds) = 0;
};

// The system's own.
Clock& SystemClock();

}  // namespace ziaci
