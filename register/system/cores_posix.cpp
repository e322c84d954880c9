#include <QThread>
#include <algorithm>

#include "system/control_groups_posix.h"
#include "system/cores.h"

namespace ziaci {
namespace {

// A quota in one group's folder: v2's "quota period" or "max"; v1's two files.
std::optional<double> QuotaIn(const std::string& folder, bool v2) {
    long long quota = 0, period = 0;
    if (v2) {
        const std::string text = TextOf(folder + "/cpu.max");
        const std::size_t space = text.find(' ');
        if (space == std::string::npos || text.compare(0, space, "max") == 0) return std::nullopt;
        quota = NumberIn(std::string_view(text).substr(0, space));
        period = NumberIn(std::string_view(text).substr(space + 1));
    } else {
        quota = NumberIn(TextOf(folder + "/cpu.cfs_quota_us"));
        if (quota > 0) period = NumberIn(TextOf(folder + "/cpu.cfs_period_us"));
    }
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

}  // namespace

std::optional<double> CpuQuota(const std::string& cgroups, const std::string& mountInfo) {
    std::optional<double> least;
    for (const GroupFolder& folder : GroupFolders(cgroups, mountInfo, "cpu")) {
        if (const auto quota = QuotaIn(folder.path, folder.v2)) {
            least = std::min(least.value_or(*quota), *quota);
        }
    }
    return least;
}

std::size_t UsableCores() {
    // Read once a run of the program: /proc and /sys are slow to read on some systems, and the
    // window asks this before its first statistic.
    static const std::size_t cores = [] {
        // Qt counts the processors of the process's affinity mask.
        return CoresUnder(static_cast<std::size_t>(std::max(1, QThread::idealThreadCount())),
                          CpuQuota(TextOf("/proc/self/cgroup"), TextOf("/proc/self/mountinfo")));
    }();
    return cores;
}

}  // namespace ziaci
