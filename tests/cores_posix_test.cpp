// The CPU quota of the process's control groups, read from folders laid out as the kernel lays
// out /sys/fs/cgroup.
#include <gtest/gtest.h>
#include <QDir>
#include <ostream>

#include "folder_test.h"
#include "system/cores.h"
#include "test_support.h"

namespace ziaci {
namespace {

struct QuotaCase {
    const char* label;
    std::string cgroups;                                     // /proc/self/cgroup
    std::string mount;                                       // the hierarchy's mountinfo line
    std::vector<std::pair<std::string, std::string>> files;  // under the mount point
    // In processors, quota over period: 50000 / 100000 is 0.5. Empty where nothing limits the
    // group.
    std::optional<double> quota;
};

// Without this, gtest would show a case as a dump of its bytes.
void PrintTo(const QuotaCase& c, std::ostream* os) { *os << c.label; }

class CpuQuotaTest : public test::FolderTest, public ::testing::WithParamInterface<QuotaCase> {};

// The group list and the mount table go in as text; only the quota files are read from disk, under
// the folder that the mount line names.
TEST_P(CpuQuotaTest, IsTheLeastOnThePathToTheRoot) {
    const std::string mountPoint = Path("cgroup");
    for (const auto& [file, text] : GetParam().files) {
        const std::string path = mountPoint + file;
        // Writing a file makes no folders, so the path up to its last slash is made first.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/')))));
        test::WriteBytes(path, text);
    }
    std::string mount = GetParam().mount;
    // The folder is known only now, so the case's line carries MOUNT in its place. Every case
    // needs that word: without it, replace would throw on find's npos.
    mount.replace(mount.find("MOUNT"), 5, mountPoint);
    // The tmpfs line is no control group hierarchy and has to be passed over.
    const std::string mountInfo =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n" + mount + "\n";
    // Compared exactly, which works because the expected quotas, such as 0.5 and 2.5, have exact
    // binary forms.
    EXPECT_EQ(CpuQuota(GetParam().cgroups, mountInfo), GetParam().quota);
}

// Version 2 has a single hierarchy, so its line lists no controllers; the process's group is on
// the "0::" line.
const std::string V2 = "30 25 0:26 / MOUNT rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate";
// Version 1 lists the hierarchy's controllers in the last field, here cpu and cpuacct.
const std::string V1 = "37 36 0:33 / MOUNT rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct";

// The smallest quota on the path wins: 4.0 above 2.0 gives 2.0, and "max" below 1.5 gives 1.5.
// NoCpuController has quota files worth 1.0 that must not count, since its hierarchy carries only
// memory.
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

// A quota of part of a processor still runs a thread on it: 1.5 processors read in parts.
TEST(CoresUnderTest, AQuotaRoundedUpToWholeThreads) {
    // The quota is rounded up, then held between 1 and the processor count: 3.5 becomes 4 but
    // stops at 2 processors, 0.01 becomes 1, and even 0 processors give 1 thread.
    const struct {
        std::size_t processors;
        std::optional<double> quota;
        std::size_t threads;
    } cases[] = {{8, std::nullopt, 8}, {8, 1.5, 2}, {8, 0.5, 1}, {8, 2.0, 2},
                 {2, 3.5, 2},          {0, 1.5, 1}, {4, 0.01, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CoresUnder(c.processors, c.quota), c.threads)
            << c.processors << " processors, quota " << c.quota.value_or(-1);
    }
}

}  // namespace
}  // namespace ziaci
