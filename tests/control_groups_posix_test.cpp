// The CPU quota and the memory left of the process's control groups, read from folders laid out
// as the kernel lays out /sys/fs/cgroup.
#include <gtest/gtest.h>
#include <QDir>
#include <ostream>

#include "folder_test.h"
#include "system/cores.h"
#include "system/memory_posix.h"
#include "test_support.h"

namespace ziaci {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // under the mount point

// Lays out `files` under a mount point of the test's folder; the mountinfo text of the
// hierarchy's line `mount`, its mount point MOUNT.
class GroupsTest : public test::FolderTest {
protected:
    // Each file's name begins with a slash and is appended to the mount point as it stands, so
    // "/skola/cpu.max" lands in cgroup/skola under the test's folder. `mount` is taken by value
    // because its placeholder is filled in here.
    std::string LaidOut(std::string mount, const Files& files) {
        const std::string mountPoint = Path("cgroup");
        for (const auto& [file, text] : files) {
            const std::string path = mountPoint + file;
            // EXPECT and not ASSERT, which can't be used in a function that returns a value. For a
            // file right under the mount point the path cut at its last slash is the mount point
            // itself.
            EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/')))));
            test::WriteBytes(path, text);
        }
        // The 5 is the length of "MOUNT". A line without that word makes replace throw
        // std::out_of_range, as find then returns npos.
        mount.replace(mount.find("MOUNT"), 5, mountPoint);
        // The tmpfs line comes first and is no control group hierarchy: a reader that took it
        // would look in the machine's own /sys/fs/cgroup instead of the test's folder.
        return "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n" + mount + "\n";
    }
};

// `quota` is in processors, the quota divided by its period: "50000 100000" gives 0.5. No value
// means that no group on the path sets a limit.
struct QuotaCase {
    const char* label;
    std::string cgroups;  // /proc/self/cgroup
    std::string mount;    // the hierarchy's mountinfo line
    Files files;
    std::optional<double> quota;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QuotaCase; without it a failure would print the struct's raw bytes.
void PrintTo(const QuotaCase& c, std::ostream* os) { *os << c.label; }

class CpuQuotaTest : public GroupsTest, public ::testing::WithParamInterface<QuotaCase> {};

TEST_P(CpuQuotaTest, IsTheLeastOnThePathToTheRoot) {
    const std::string mountInfo = LaidOut(GetParam().mount, GetParam().files);
    // Compared exactly, which works because the quotients expected here (0.5, 1.0, 1.5, 2.0, 2.5)
    // have exact binary forms.
    EXPECT_EQ(CpuQuota(GetParam().cgroups, mountInfo), GetParam().quota);
}

const std::string V2 = "30 25 0:26 / MOUNT rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate";
// Version 1 names its controllers in the last field, "cpu,cpuacct" here, whereas a cgroup2 line
// names none.
const std::string V1 = "37 36 0:33 / MOUNT rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct";

// The two nested cases put the least quota at different depths: a parent of 1.5 over a child of
// "max" gives 1.5, and a parent of 4.0 over a child of 2.0 gives 2.0. V1Quota has a pids line to
// pass over before its 250000 / 100000 = 2.5. In NoCpuController the files alone would give 1.0,
// but the hierarchy holds only the memory controller, so they must not count. Labels become test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Groups, CpuQuotaTest,
    ::testing::Values(
        QuotaCase{"V2HalfACore",
                  "0::/skola/ziak\n",
                  V2,
                  {{"/skola/ziak/cpu.max", "50000 100000\n"}},
                  0.5},
        QuotaCase{"V2ParentLimits",
                  "0::/skola/ziak\n",
                  V2,
                  {{"/skola/cpu.max", "150000 100000\n"}, {"/skola/ziak/cpu.max", "max 100000\n"}},
                  1.5},
        QuotaCase{
            "V2ChildLimitsMore",
            "0::/skola/ziak\n",
            V2,
            {{"/skola/cpu.max", "400000 100000\n"}, {"/skola/ziak/cpu.max", "200000 100000\n"}},
            2.0},
        QuotaCase{
            "V2NoQuota", "0::/skola\n", V2, {{"/skola/cpu.max", "max 100000\n"}}, std::nullopt},
        QuotaCase{"V1Quota",
                  "12:pids:/\n4:cpu,cpuacct:/docker/abc\n",
                  V1,
                  {{"/docker/abc/cpu.cfs_quota_us", "250000\n"},
                   {"/docker/abc/cpu.cfs_period_us", "100000\n"}},
                  2.5},
        QuotaCase{"V1Unlimited",
                  "4:cpu,cpuacct:/\n",
                  V1,
                  {{"/cpu.cfs_quota_us", "-1\n"}, {"/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt},
        // In a container the mount's root is the container's own group.
        QuotaCase{"V1InAContainer",
                  "4:cpu,cpuacct:/docker/abc\n",
                  "37 36 0:33 /docker/abc MOUNT ro - cgroup cgroup rw,cpu,cpuacct",
                  {{"/cpu.cfs_quota_us", "100000\n"}, {"/cpu.cfs_period_us", "100000\n"}},
                  1.0},
        QuotaCase{"NoCpuController",
                  "4:memory:/a\n",
                  "40 36 0:36 / MOUNT rw - cgroup cgroup rw,memory",
                  {{"/a/cpu.cfs_quota_us", "100000\n"}, {"/a/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// `available` is in bytes, though /proc/meminfo counts in kB. It has no value only where neither
// that text nor a group's limit tells anything.
struct MemoryCase {
    const char* label;
    std::string memInfo;  // /proc/meminfo
    std::string cgroups;
    std::string mount;
    Files files;
    std::optional<std::uint64_t> available;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.label; }

class MemoryAvailableTest : public GroupsTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryAvailableTest, IsTheLeastOfTheSystemsAndEachLimits) {
    const std::string mountInfo = LaidOut(GetParam().mount, GetParam().files);
    EXPECT_EQ(MemoryAvailableFrom(GetParam().memInfo, GetParam().cgroups, mountInfo),
              GetParam().available);
}

// 64 bits wide, so that products such as 64 * 1024 * MiB, which is 2^36, don't overflow.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// MemFree differs from MemAvailable, so reading the wrong line fails the cases that expect
// SystemFree.
const std::string MemInfo =
    "MemTotal:       16384000 kB\nMemFree:         1024000 kB\nMemAvailable:    8192000 kB\n";
// A kB of /proc/meminfo is 1024 bytes, which makes this 8000 MiB: a group's remainder must be
// below that to be the result.
constexpr std::uint64_t SystemFree = std::uint64_t{8192000} * 1024;
const std::string V1Memory = "40 36 0:36 / MOUNT rw - cgroup cgroup rw,memory";

// V2LimitLessWorkingSet has 600 - 50 - 150 = 400 MiB in use, and 1024 - 400 leaves 624.
// V2ParentLimits has no memory.stat, so all of the use counts: 512 - 100 = 412. V2OverItsLimit
// expects 0, where an unsigned 100 - 101 would wrap to a huge number and let the system's figure
// win. V1Limit takes its cache from the total_ lines: 1536 - 256 - 256 = 1024 in use, and 2048 -
// 1024 leaves 1024.
INSTANTIATE_TEST_SUITE_P(
    Groups, MemoryAvailableTest,
    ::testing::Values(
        MemoryCase{"NoGroupsTheSystems", MemInfo, "0::/\n", V2, {}, SystemFree},
        // The file cache, which the kernel gives back first, is not in use.
        MemoryCase{
            "V2LimitLessWorkingSet",
            MemInfo,
            "0::/skola\n",
            V2,
            {{"/skola/memory.max", std::to_string(1024 * MiB) + "\n"},
             {"/skola/memory.current", std::to_string(600 * MiB) + "\n"},
             {"/skola/memory.stat", "anon 1\nactive_file " + std::to_string(50 * MiB) +
                                        "\ninactive_file " + std::to_string(150 * MiB) + "\n"}},
            624 * MiB},
        MemoryCase{"V2ParentLimits",
                   MemInfo,
                   "0::/skola/ziak\n",
                   V2,
                   {{"/skola/memory.max", std::to_string(512 * MiB) + "\n"},
                    {"/skola/memory.current", std::to_string(100 * MiB) + "\n"},
                    {"/skola/ziak/memory.max", "max\n"},
                    {"/skola/ziak/memory.current", std::to_string(100 * MiB) + "\n"}},
                   412 * MiB},
        MemoryCase{"V2NoLimit",
                   MemInfo,
                   "0::/skola\n",
                   V2,
                   {{"/skola/memory.max", "max\n"}, {"/skola/memory.current", "4096\n"}},
                   SystemFree},
        MemoryCase{"V2OverItsLimit",
                   MemInfo,
                   "0::/skola\n",
                   V2,
                   {{"/skola/memory.max", std::to_string(100 * MiB) + "\n"},
                    {"/skola/memory.current", std::to_string(101 * MiB) + "\n"}},
                   0},
        MemoryCase{"V1Limit",
                   MemInfo,
                   "5:memory:/docker/abc\n",
                   V1Memory,
                   {{"/docker/abc/memory.limit_in_bytes", std::to_string(2048 * MiB) + "\n"},
                    {"/docker/abc/memory.usage_in_bytes", std::to_string(1536 * MiB) + "\n"},
                    {"/docker/abc/memory.stat",
                     "cache 9\ntotal_active_file " + std::to_string(256 * MiB) +
                         "\ntotal_inactive_file " + std::to_string(256 * MiB) + "\n"}},
                   1024 * MiB},
        // v1 writes the largest page-aligned number for none.
        MemoryCase{"V1Unlimited",
                   MemInfo,
                   "5:memory:/\n",
                   V1Memory,
                   {{"/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"/memory.usage_in_bytes", "4096\n"}},
                   SystemFree},
        // A limit above the system's free memory leaves the system's.
        MemoryCase{"LimitAboveTheSystems",
                   MemInfo,
                   "0::/skola\n",
                   V2,
                   {{"/skola/memory.max", std::to_string(64 * 1024 * MiB) + "\n"},
                    {"/skola/memory.current", "0\n"}},
                   SystemFree},
        // A kernel before MemAvailable, in no group with a limit: nothing known.
        MemoryCase{"NothingTold", "MemTotal: 1 kB\n", "0::/\n", V2, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// A quota of part of a processor still runs a thread on it: 1.5 processors read in parts.
TEST(CoresUnderTest, AQuotaRoundedUpToWholeThreads) {
    // The quota is rounded up, then held between one thread and the number of processors: 2.2
    // gives 3, 3.5 on 2 processors gives 2, and 0.01 still gives 1. A count of 0 processors gives
    // 1 thread too.
    const struct {
        std::size_t processors;
        std::optional<double> quota;
        std::size_t threads;
    } cases[] = {{8, std::nullopt, 8}, {8, 1.5, 2}, {8, 0.5, 1}, {8, 2.0, 2}, {8, 2.2, 3},
                 {8, 1.1, 2},          {8, 3.7, 4}, {2, 3.5, 2}, {0, 1.5, 1}, {4, 0.01, 1}};
    for (const auto& c : cases) {
        // The -1 is only what the message shows for a case without a quota; CoresUnder itself gets
        // the empty optional.
        EXPECT_EQ(CoresUnder(c.processors, c.quota), c.threads)
            << c.processors << " processors, quota " << c.quota.value_or(-1);
    }
}

}  // namespace
}  // namespace ziaci
