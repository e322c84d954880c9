/*
 * Lets a test's figure stand in for the system's, and words a refusal from whichever of the two
 * answered.
 */
#include "system/memory.h"

#include <atomic>

namespace ziaci {
namespace {

std::atomic<bool> forTests{false};
std::atomic<std::uint64_t> availableForTests{0};

}  // namespace

std::optional<std::uint64_t> MemoryAvailable() {
    if (forTests) return availableForTests.load();
    return SystemMemoryAvailable();
}

void SetMemoryAvailableForTests(std::optional<std::uint64_t> bytes) {
    // The figure is stored before the flag, so a thread that sees the flag newly set reads the new
    // figure.
    availableForTests = bytes.value_or(0);
    forTests = bytes.has_value();
}

std::optional<std::string> MemoryShortOf(std::uint64_t needed) {
    const std::optional<std::uint64_t> available = MemoryAvailable();
    if (!available || needed <= *available) return std::nullopt;
    return "about " + Megabytes(needed) + " MB are needed, " + Megabytes(*available) +
           " MB are free";
}

// 1000000 bytes give 1, 1000001 give 2.
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000); }

}  // namespace ziaci
