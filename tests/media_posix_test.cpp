// A class list on a USB stick or a disk from Windows: FAT, exFAT and NTFS, through the FUSE
// drivers a Linux desktop mounts them with. They keep coarse times, and FAT keeps no owners or
// rights at all; saving, the replace question and the statistics work there as anywhere.
// Only root may mount them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cstdlib>
#include <ostream>
#include <string>

#include "errors.h"
#include "folder_test.h"
#include "pupil_register.h"
#include "system/clock.h"
#include "test_support.h"

namespace ziaci {
namespace {

struct Medium {
    const char* label;
    const char* make;   // makes a file system in the image IMAGE
    const char* mount;  // mounts IMAGE at MOUNT; DEVICE is a loop device made for it
    bool loop;          // the driver takes a block device only
};

void PrintTo(const Medium& m, std::ostream* os) { *os << m.label; }

class MediumTest : public test::FolderTest, public ::testing::WithParamInterface<Medium> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
        image_ = Path("medium.img");
        mount_ = Path("mnt");
        const auto run = [](std::string command) { return std::system(command.c_str()) == 0; };
        std::string make = GetParam().make;
        make.replace(make.find("IMAGE"), 5, "'" + image_ + "'");
        if (!run("truncate -s 32M '" + image_ + "' && mkdir '" + mount_ + "' && " + make +
                 " >/dev/null 2>&1")) {
            GTEST_SKIP() << "cannot make " << GetParam().label << ": " << make;
        }
        std::string device = image_;
        if (GetParam().loop) {
            const std::string name = Path("device");
            if (!run("losetup --find --show '" + image_ + "' >'" + name + "'")) {
                GTEST_SKIP() << "no loop device";
            }
            device_ = test::ReadBytes(name);
            device_.erase(device_.find_last_not_of('\n') + 1);
            device = device_;
        }
        std::string mount = GetParam().mount;
        mount.replace(mount.find("DEVICE"), 6, "'" + device + "'");
        mount.replace(mount.find("MOUNT"), 5, "'" + mount_ + "'");
        if (!run(mount + " >/dev/null 2>&1")) GTEST_SKIP() << "cannot mount: " << mount;
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount(mount_.c_str());
        if (!device_.empty()) std::system(("losetup -d '" + device_ + "'").c_str());
    }
    QString OnMedium(const char* name) const { return QString::fromStdString(mount_ + "/" + name); }

    std::string image_;
    std::string mount_;
    std::string device_;
    bool mounted_ = false;
};

// The system's clock, counting the reading's waits.
class CountingClock final : public Clock {
public:
    std::int64_t Now() override { return SystemClock().Now(); }
    void Sleep(std::int64_t nanoseconds) override {
        ++sleeps;
        SystemClock().Sleep(nanoseconds);
    }
    int sleeps = 0;
};

TEST_P(MediumTest, SavesAsksAndReads) {
    InMemoryResults area;
    CountingClock clock;
    PupilRegister reg(area, OpenPupilFile, {}, clock);
    int asked = 0;
    const PupilRegister::ReplaceConsent consent = [&asked] {
        ++asked;
        return true;
    };
    const QString name = OnMedium("ziaci.txt");
    reg.AddPupil({"Ján", "Kováč", "12", "150"}, name, consent);
    reg.AddPupil({"Eva", "Nová", "11", "140"}, name, consent);
    EXPECT_EQ(asked, 0) << "asked about its own save";
    const std::string saved = test::ReadBytes(name.toStdString());
    EXPECT_EQ(
        saved,
        "J\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n\r\nEva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n");

    // The program's own save, whose times are within the medium's coarse tick, is read at
    // once: its bytes tell that it is still what was saved.
    qsizetype added = area.Text().size();
    reg.CountPupils();
    reg.FindTallest();
    EXPECT_EQ(area.Text().mid(added).toStdString(),
              "Počet žiakov... 2\r\n\r\nMaximálna výška: Ján Kováč 150 cm\r\n\r\n");
    EXPECT_EQ(clock.sleeps, 0) << "waited after its own save";

    // Another program's write of the same size right after the save, most often within the
    // same tick, which keeps the times: read all the same.
    std::string same = saved;
    same.replace(same.find("150 cm"), 6, "159 cm");
    test::WriteBytes(name.toStdString(), same);
    added = area.Text().size();
    reg.FindTallest();
    EXPECT_EQ(area.Text().mid(added).toStdString(), "Maximálna výška: Ján Kováč 159 cm\r\n\r\n");
    test::WriteBytes(name.toStdString(), saved);

    // Another program's save, within the same tick of the medium's coarse clock.
    test::WriteBytes(name.toStdString(), saved +
                                             "Ivan\r\nHr\xED"
                                             "b\r\n13\r\n155 cm\r\n\r\n");
    reg.AddPupil({"Peter", "Malý", "10", "145"}, name, consent);
    EXPECT_EQ(asked, 1);
    reg.AddPupil({"Zuzana", "Veľká", "12", "160"}, name, consent);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(test::ReadBytes(name.toStdString()).substr(0, saved.size()), saved);
    QStringList left = QDir(QString::fromStdString(mount_))
                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll("lost+found");  // ext2's own
    EXPECT_EQ(left, QStringList{"ziaci.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Media, MediumTest,
    ::testing::Values(Medium{"Fat", "mkfs.vfat IMAGE", "fusefat -o rw+ DEVICE MOUNT", false},
                      Medium{"ExFat", "mkfs.exfat IMAGE", "mount.exfat-fuse DEVICE MOUNT", true},
                      Medium{"Ntfs", "mkntfs -q -F IMAGE", "ntfs-3g DEVICE MOUNT", false},
                      // Whole seconds: inodes too small for finer times.
                      Medium{"Ext2SmallInodes", "mke2fs -q -t ext2 -I 128 IMAGE",
                             "mount -o loop DEVICE MOUNT", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ziaci
