#include <sys/resource.h>
#include <algorithm>
#include <string_view>

#include "system/control_groups_posix.h"
#include "system/memory.h"
#include "system/memory_posix.h"

namespace ziaci {
namespace {

// Past this a limit is the kernel's "none" (v1 writes the largest page-aligned number).
constexpr std::uint64_t NoLimit = std::uint64_t{1} << 60;

// The number of kilobytes after `key` in /proc/meminfo's or /proc/self/status's text, in bytes.
std::optional<std::uint64_t> KilobytesAfter(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<std::uint64_t>(NumberIn(text.substr(at + key.size()))) * 1024;
}

// The value of `key` in a cgroup's memory.stat.
std::uint64_t StatOf(const std::string& stat, std::string_view key) {
    for (std::size_t from = 0; from < stat.size();) {
        const std::size_t end = std::min(stat.find('\n', from), stat.size());
        const std::string_view line = std::string_view(stat).substr(from, end - from);
        if (line.substr(0, key.size()) == key && line.size() > key.size() &&
            line[key.size()] == ' ') {
            return static_cast<std::uint64_t>(NumberIn(line.substr(key.size() + 1)));
        }
        from = end + 1;
    }
    return 0;
}

// What one group's limit leaves: the limit less the group's working set, its use less the file
// cache, which the kernel gives back before it ends a process of the group (a large file just
// read or written is charged to the group).
std::optional<std::uint64_t> LeftIn(const GroupFolder& folder) {
    std::uint64_t limit = 0, used = 0, fileCache = 0;
    if (folder.v2) {
        const std::string max = TextOf(folder.path + "/memory.max");
        if (max.empty() || max.compare(0, 3, "max") == 0) return std::nullopt;
        limit = static_cast<std::uint64_t>(NumberIn(max));
        used = static_cast<std::uint64_t>(NumberIn(TextOf(folder.path + "/memory.current")));
        const std::string stat = TextOf(folder.path + "/memory.stat");
        fileCache = StatOf(stat, "active_file") + StatOf(stat, "inactive_file");
    } else {
        limit =
            static_cast<std::uint64_t>(NumberIn(TextOf(folder.path + "/memory.limit_in_bytes")));
        if (limit == 0 || limit >= NoLimit) return std::nullopt;
        used = static_cast<std::uint64_t>(NumberIn(TextOf(folder.path + "/memory.usage_in_bytes")));
        const std::string stat = TextOf(folder.path + "/memory.stat");
        fileCache = StatOf(stat, "total_active_file") + StatOf(stat, "total_inactive_file");
    }
    const std::uint64_t workingSet = used - std::min(used, fileCache);
    return limit > workingSet ? limit - workingSet : 0;
}

}  // namespace

std::optional<std::uint64_t> MemoryAvailableFrom(const std::string& memInfo,
                                                 const std::string& cgroups,
                                                 const std::string& mountInfo) {
    std::optional<std::uint64_t> least = KilobytesAfter(memInfo, "MemAvailable:");
    for (const GroupFolder& folder : GroupFolders(cgroups, mountInfo, "memory")) {
        if (const auto left = LeftIn(folder)) least = std::min(least.value_or(*left), *left);
    }
    return least;
}

std::optional<std::uint64_t> SystemMemoryAvailable() {
    std::optional<std::uint64_t> least = MemoryAvailableFrom(
        TextOf("/proc/meminfo"), TextOf("/proc/self/cgroup"), TextOf("/proc/self/mountinfo"));
    // An address-space limit (ulimit -v) counts what the process has mapped already.
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t mapped =
            KilobytesAfter(TextOf("/proc/self/status"), "VmSize:").value_or(0);
        const std::uint64_t left = space.rlim_cur > mapped ? space.rlim_cur - mapped : 0;
        least = std::min(least.value_or(left), left);
    }
    return least;
}

}  // namespace ziaci
