#include <fcntl.h>
#include <unistd.h>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "system/cores.h"

namespace ziaci {
namespace {

// With the system's calls: a statistic asks this in a new process, where iostreams would cost
// more than the answer.
std::string TextOf(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t to = std::min(text.find(by, from), text.size());
        parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

bool Contains(const std::vector<std::string_view>& parts, std::string_view part) {
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

long long NumberIn(std::string_view text) {
    long long value = 0;
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    std::from_chars(text.data() + start, text.data() + text.size(), value);
    return value;
}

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
    for (const std::string_view line : Split(mountInfo, '\n')) {
        // "id parent device root mount-point options [optional...] - type source options"
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || std::distance(dash, fields.end()) < 4) continue;
        const bool v2 = dash[1] == "cgroup2";
        if (!v2 && (dash[1] != "cgroup" || !Contains(Split(dash[3], ','), "cpu"))) continue;
        // The process's group in that hierarchy: "0::/path" for v2, "n:cpu,...:/path" for v1.
        std::optional<std::string_view> group;
        for (const std::string_view entry : Split(cgroups, '\n')) {
            const std::size_t first = entry.find(':');
            const std::size_t second = entry.find(':', first + 1);
            if (first == std::string_view::npos || second == std::string_view::npos) continue;
            const std::string_view controllers = entry.substr(first + 1, second - first - 1);
            if (v2 ? entry.substr(0, first) == "0" && controllers.empty()
                   : Contains(Split(controllers, ','), "cpu")) {
                group = entry.substr(second + 1);
            }
        }
        if (!group) continue;
        // Inside a container the mount's root is the container's group, which the path
        // begins with, or the path is not under it at all: then the mount point is the group.
        const std::string_view root = fields[3];
        const std::string mountPoint(fields[4]);
        std::string_view below;
        if (root == "/") {
            below = *group;
        } else if (group->substr(0, root.size()) == root) {
            below = group->substr(root.size());
        }
        for (std::string folder = mountPoint + std::string(below);;
             folder.resize(folder.rfind('/'))) {
            if (const auto quota = QuotaIn(folder, v2)) {
                least = std::min(least.value_or(*quota), *quota);
            }
            if (folder.size() <= mountPoint.size() || folder.rfind('/') == std::string::npos) break;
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
