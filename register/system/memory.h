#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How much more memory this process may take before the system refuses it or ends the
// process: a school PC with a browser open may have little to spare, and a container or a
// desktop session its own limit. One file a system.
namespace ziaci {

// Bytes the process may still take: on Linux the least of the memory available to the whole
// system (MemAvailable) and what its control groups' limits leave (cgroup v2's memory.max over
// memory.current, v1's memory.limit_in_bytes over memory.usage_in_bytes, the least on the path
// to the root) and its address-space limit; on Windows the least of the available physical
// memory and what its job's limits leave. None where the system tells nothing.
std::optional<std::uint64_t> MemoryAvailable();

// For tests: MemoryAvailable() gives `bytes` until set back with none.
void SetMemoryAvailableForTests(std::optional<std::uint64_t> bytes);

// Where `needed` bytes more would not fit in what MemoryAvailable() tells, the end of the
// message of the work refused for it: "about X MB are needed, Y MB are free". None where they
// fit, or where the system tells nothing.
std::optional<std::string> MemoryShortOf(std::uint64_t needed);

// Bytes in megabytes of 10^6, rounded up, as a message tells them.
std::string Megabytes(std::uint64_t bytes);

// MemoryAvailable() as the system tells it. One file a system.
std::optional<std::uint64_t> SystemMemoryAvailable();

}  // namespace ziaci
