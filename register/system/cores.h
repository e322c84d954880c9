#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

// How many threads the reading of a large file may use: no more than the processors that this
// process may run on, nor than its share of them under a CPU quota (a container, a school's
// virtual desktop), where more threads only wait for their turn. One file a system.
namespace ziaci {

// Found once a run of the program, at its first call.
std::size_t UsableCores();

// The threads worth running on `processors` processors under a quota of `quota` processors'
// time, if any: a part of a processor is a thread's share too, so 1.5 processors take two.
inline std::size_t CoresUnder(std::size_t processors, std::optional<double> quota) {
    processors = std::max<std::size_t>(1, processors);
    if (!quota) return processors;
    return std::min(processors, static_cast<std::size_t>(std::max(1.0, std::ceil(*quota))));
}

// The processors' worth of time that the CPU quotas of the process's control groups allow, the
// least along the path from its group to the root: cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us over cpu.cfs_period_us. Read from the texts of /proc/self/cgroup and
// /proc/self/mountinfo given, whose mount points name folders to read; none without a quota.
std::optional<double> CpuQuota(const std::string& cgroups, const std::string& mountInfo);

}  // namespace ziaci
