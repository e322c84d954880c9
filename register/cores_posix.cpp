#include <QThread>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "cores.h"

namespace ziaci {
namespace {

std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// A quota in one group's folder: v2's "quota period" or "max"; v1's two files.
std::optional<double> QuotaIn(const std::string& folder, bool v2) {
    long long quota = 0, period = 0;
    if (v2) {
        std::istringstream in(TextOf(folder + "/cpu.max"));
        std::string first;
        if (!(in >> first) || first == "max") return std::nullopt;
        quota = std::atoll(first.c_str());
        in >> period;
    } else {
        quota = std::atoll(TextOf(folder + "/cpu.cfs_quota_us").c_str());
        period = std::atoll(TextOf(folder + "/cpu.cfs_period_us").c_str());
    }
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

}  // namespace

std::optional<double> CpuQuota(const std::string& cgroups, const std::string& mountInfo) {
    std::optional<double> least;
    for (const std::string& line : Split(mountInfo, '\n')) {
        // "id parent device root mount-point options [optional...] - type source options"
        const std::vector<std::string> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || std::distance(dash, fields.end()) < 4) continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = Split(dash[3], ',');
        const bool v2 = type == "cgroup2";
        if (!v2 && (type != "cgroup" ||
                    std::find(options.begin(), options.end(), "cpu") == options.end())) {
            continue;
        }
        // The process's group in that hierarchy: "0::/path" for v2, "n:cpu,...:/path" for v1.
        std::optional<std::string> group;
        for (const std::string& entry : Split(cgroups, '\n')) {
            const std::vector<std::string> parts = Split(entry, ':');
            if (parts.size() < 3) continue;
            const std::vector<std::string> controllers = Split(parts[1], ',');
            if (v2 ? parts[0] == "0" && parts[1].empty()
                   : std::find(controllers.begin(), controllers.end(), "cpu") !=
                         controllers.end()) {
                group = entry.substr(parts[0].size() + parts[1].size() + 2);
            }
        }
        if (!group) continue;
        // Inside a container the mount's root is the container's group, which the path
        // begins with, or the path is not under it at all: then the mount point is the group.
        const std::string& root = fields[3];
        const std::string& mountPoint = fields[4];
        std::string below;
        if (root == "/") {
            below = *group;
        } else if (group->rfind(root, 0) == 0) {
            below = group->substr(root.size());
        }
        for (std::string folder = mountPoint + below;; folder.resize(folder.rfind('/'))) {
            if (const auto quota = QuotaIn(folder, v2))
                least = std::min(least.value_or(*quota), *quota);
            if (folder.size() <= mountPoint.size() || folder.rfind('/') == std::string::npos) break;
        }
    }
    return least;
}

std::size_t UsableCores() {
    // Qt counts the processors of the process's affinity mask.
    std::size_t cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    if (const auto quota = CpuQuota(TextOf("/proc/self/cgroup"), TextOf("/proc/self/mountinfo"))) {
        cores = std::min(cores, static_cast<std::size_t>(std::max(1.0, std::ceil(*quota))));
    }
    return cores;
}

}  // namespace ziaci
