#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the CPU and memory limits of Linux's control groups share: the folders of this process's
// groups, and the small texts read from them. POSIX only.
namespace ziaci {

// The whole file at `path`, by the system's calls: a statistic asks this in a new process,
// where iostreams would cost more than the answer. Empty where it cannot be read.
std::string TextOf(const std::string& path);

// The first number in `text`, after any blanks; 0 where there is none.
long long NumberIn(std::string_view text);

// A folder of one of this process's control groups: cgroup v2's, or v1's of a hierarchy that
// holds the controller asked for.
struct GroupFolder {
    std::string path;
    bool v2;
};

// The folders of the process's groups, from its own up to each hierarchy's root, that hold
// `controller` ("cpu", "memory"), read from the texts of /proc/self/cgroup and
// /proc/self/mountinfo given; a hierarchy of v2 holds every controller.
std::vector<GroupFolder> GroupFolders(const std::string& cgroups, const std::string& mountInfo,
                                      std::string_view controller);

}  // namespace ziaci
