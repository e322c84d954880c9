#pragma once

#include <cstdint>
#include <optional>
#include <string>

// MemoryAvailable's reading on Linux, for tests. POSIX only.
namespace ziaci {

// What the texts of /proc/meminfo, /proc/self/cgroup and /proc/self/mountinfo given leave,
// the mount points naming folders to read: the least of MemAvailable and of each group's limit
// less its working set (its use less its file cache, which the kernel gives back first).
std::optional<std::uint64_t> MemoryAvailableFrom(const std::string& memInfo,
                                                 const std::string& cgroups,
                                                 const std::string& mountInfo);

}  // namespace ziaci
