/*
 * Matches each control group mount in one text with the process's group named in the other, then
 * lists that group's folder and its parents up to the mount point, deepest first. The parsing
 * works on views into the caller's strings, while the folders returned own their paths. An
 * unreadable file becomes an empty text and a text without a number becomes 0, so callers cannot
 * tell these from an empty file or a real 0.
 */
#include "system/control_groups_posix.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <optional>

namespace ziaci {
namespace {

std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    // With <= the part after a last separator counts even when empty: "a," gives "a" and "", and
    // an empty text gives one empty part.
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

}  // namespace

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

long long NumberIn(std::string_view text) {
    long long value = 0;
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    // Reading stops at the first character that is no digit, and a minus sign is taken: "-1" gives
    // -1. A number too large for long long leaves the 0.
    std::from_chars(text.data() + start, text.data() + text.size(), value);
    return value;
}

std::vector<GroupFolder> GroupFolders(const std::string& cgroups, const std::string& mountInfo,
                                      std::string_view controller) {
    std::vector<GroupFolder> folders;
    for (const std::string_view line : Split(mountInfo, '\n')) {
        // "id parent device root mount-point options [optional...] - type source options"
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // Without a "-" the distance is 0, so this also guards dash[1] and dash[3] below.
        if (fields.size() < 5 || std::distance(dash, fields.end()) < 4) continue;
        const bool v2 = dash[1] == "cgroup2";
        // Whole names are compared, so "cpu" is found in "rw,cpu,cpuacct" but not in "rw,cpuacct".
        if (!v2 && (dash[1] != "cgroup" || !Contains(Split(dash[3], ','), controller))) continue;
        // The process's group in that hierarchy: "0::/path" for v2, "n:cpu,...:/path" for v1.
        std::optional<std::string_view> group;
        for (const std::string_view entry : Split(cgroups, '\n')) {
            const std::size_t first = entry.find(':');
            const std::size_t second = entry.find(':', first + 1);
            if (first == std::string_view::npos || second == std::string_view::npos) continue;
            const std::string_view controllers = entry.substr(first + 1, second - first - 1);
            if (v2 ? entry.substr(0, first) == "0" && controllers.empty()
                   : Contains(Split(controllers, ','), controller)) {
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
        // Mount point "/m" and below "/a/b" give "/m/a/b", "/m/a" and "/m".
        for (std::string folder = mountPoint + std::string(below);;
             folder.resize(folder.rfind('/'))) {
            folders.push_back({folder, v2});
            if (folder.size() <= mountPoint.size() || folder.rfind('/') == std::string::npos) break;
        }
    }
    return folders;
}

}  // namespace ziaci
