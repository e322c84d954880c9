#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "errors.h"
#include "file/save.h"
#include "folder_test.h"
#include "lines.h"
#include "pupil_register.h"
#include "test_support.h"

// Saving on POSIX systems: locks, permission bits, links, killed saves, full disks.
namespace ziaci {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class PosixSaveTest : public test::FolderTest {};

TEST_F(PosixSaveTest, ReplacesAnExistingFileKeepingItsPermissionBits) {
    WriteBytes(Path("ziaci.txt"), "old contents that are longer\r\n");
    ASSERT_EQ(::chmod(Path("ziaci.txt").c_str(), 0640), 0);
    WritePupilFile(Name("ziaci.txt"), "new\r\n");
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "new\r\n");
    struct stat st;
    ASSERT_EQ(::stat(Path("ziaci.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An attribute's value, or none where the file has no such attribute.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// A POSIX access ACL as the system stores it: the owner and a colleague (user 4242) may read
// and write, the group read, others nothing.
std::string ColleagueAcl() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t none = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, 6, none}, {0x02, 6, 4242}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    std::string acl(4, '\0');
    acl[0] = 2;  // the format's version, little-endian
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    return acl;
}

// A colleague given rights in a class's folder, and a note a program attached to the file,
// stay with the file through a save, as its owner and mode do.
TEST_F(PosixSaveTest, KeepsTheFilesAclAndExtendedAttributes) {
    const std::string path = Path("ziaci.txt");
    WriteBytes(path, "old\r\n");
    const std::string acl = ColleagueAcl();
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.ziaci.trieda", "6B", 2, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
    }
    const std::optional<std::string> aclBefore = Attribute(path, "system.posix_acl_access");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    WritePupilFile(Name("ziaci.txt"), "new\r\n");
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(Attribute(path, "user.ziaci.trieda"), std::optional<std::string>("6B"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

TEST_F(PosixSaveTest, NewFileGetsTheUsualModeNotThatOfATemporaryFile) {
    const mode_t old = ::umask(022);
    WritePupilFile(Name("new.txt"), "x");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(PosixSaveTest, WritesThroughASymbolicLinkToItsTarget) {
    ASSERT_EQ(QDir(dir_.path()).mkdir("real"), true);
    WriteBytes(Path("real/ziaci.txt"), "old");
    ASSERT_EQ(::symlink("real/ziaci.txt", Path("link.txt").c_str()), 0);
    WritePupilFile(Name("link.txt"), "new");
    EXPECT_EQ(ReadBytes(Path("real/ziaci.txt")), "new");
    struct stat st;
    ASSERT_EQ(::lstat(Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(PosixSaveTest, NameInTheSystemEncoding) {
    WritePupilFile(Name("žiaci.txt"), "x");
    EXPECT_EQ(ReadBytes(Path("\xC5\xBEiaci.txt")), "x");
}

TEST_F(PosixSaveTest, FileLockedByAnotherCopyIsNotWrittenOver) {
    WriteBytes(Path("ziaci.txt"), "old");
    const int other = ::open(Path("ziaci.txt").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_THROW(WritePupilFile(Name("ziaci.txt"), "new"), EFCreateError);
    ::close(other);
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "old");
    WritePupilFile(Name("ziaci.txt"), "new");
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "new");
}

// Temporary files left by saves: one no save holds is removed by the next save in the folder;
// one that a running save holds locked, and any other file, stays.
struct LeftoverCase {
    const char* label;
    const char* name;
    bool locked;
    bool removed;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.label; }

class LeftoverTest : public PosixSaveTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, NextSaveRemovesOnlyWhatNoSaveHolds) {
    const LeftoverCase& c = GetParam();
    WriteBytes(Path(c.name), "left over");
    const int held = ::open(Path(c.name).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    if (c.locked) {
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    WritePupilFile(Name("ziaci.txt"), "new");
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "new");
    EXPECT_EQ(Entries().contains(c.name), !c.removed) << c.label;
    ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverTest,
    ::testing::Values(LeftoverCase{"Stale", ".ziaci-Ab12yZ", false, true},
                      LeftoverCase{"HeldByARunningSave", ".ziaci-Ab12yZ", true, false},
                      LeftoverCase{"TooShortATag", ".ziaci-Ab12y", false, false},
                      LeftoverCase{"NotATag", ".ziaci-ab.txt", false, false},
                      LeftoverCase{"OtherHiddenFile", ".ziaci-notes", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A save killed at any moment leaves the old file or the whole new one, and nothing that the
// next save leaves behind.
TEST_F(PosixSaveTest, KilledSaveLeavesTheOldFileOrTheNewOneAndNoStrayFile) {
    const std::string old = "old pupil\r\n";
    const std::string fresh(32 << 20, 'n');
    int oldSeen = 0;
    int newSeen = 0;
    for (const int delayUs : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000, 160000}) {
        WriteBytes(Path("ziaci.txt"), old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                WritePupilFile(Name("ziaci.txt"), fresh);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::usleep(delayUs);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << delayUs;

        const std::string now = ReadBytes(Path("ziaci.txt"));
        if (now == old) {
            ++oldSeen;
        } else {
            ASSERT_TRUE(now == fresh) << "after " << delayUs << " us: " << now.size() << " bytes";
            ++newSeen;
        }
        WritePupilFile(Name("ziaci.txt"), "next");
        EXPECT_EQ(Entries(), QStringList{"ziaci.txt"}) << "after " << delayUs << " us";
    }
    EXPECT_GT(oldSeen, 0) << "no kill came before the replace; the test shows nothing";
}

// Past a file-size limit a write fails like one on a full disk, instead of the system killing
// the program and every unsaved line with it.
TEST_F(PosixSaveTest, FileSizeLimitFailsTheSaveWithoutKillingTheProgram) {
    WriteBytes(Path("ziaci.txt"), "old");
    const auto saveUnderALimit = [this] {
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WritePupilFile(Name("ziaci.txt"), std::string(1 << 20, 'n'));
        } catch (const EWriteError& e) {
            return std::string_view(e.what()) == "Stream write error" ? 0 : 1;
        } catch (...) {
            return 2;
        }
        return 3;
    };
    EXPECT_EXIT(::_exit(saveUnderALimit()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "old");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

// A tiny file system shows what a full disk does to a save; only root may mount one.
class FullDiskTest : public PosixSaveTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0 ||
            ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount(dir_.path().toLocal8Bit().constData());
    }
    bool mounted_ = false;
};

TEST_F(FullDiskTest, FailedSaveKeepsThePreviousFileAndLeavesNothingBehind) {
    const std::string old(10000, 'o');
    WritePupilFile(Name("ziaci.txt"), old);
    try {
        WritePupilFile(Name("ziaci.txt"), std::string(200000, 'n'));
        FAIL() << "a save larger than the disk succeeded";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), old);
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

// A folder that refuses new entries: read-only for an ordinary user, immutable for root.
class LockedFolderTest : public PosixSaveTest {
protected:
    void SetUp() override {
        WriteBytes(Path("ziaci.txt"), "old contents\r\n");
        folder_ = ::open(dir_.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        if (::geteuid() != 0) {
            ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0555), 0);
            return;
        }
        int flags = 0;
        if (::ioctl(folder_, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here";
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(folder_, FS_IOC_SETFLAGS, &flags) != 0) GTEST_SKIP() << "no immutable flag";
        immutable_ = true;
    }
    void TearDown() override {
        if (immutable_) {
            int flags = 0;
            ::ioctl(folder_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(folder_, FS_IOC_SETFLAGS, &flags);
        } else {
            ::chmod(dir_.path().toLocal8Bit().constData(), 0755);
        }
        ::close(folder_);
    }
    int folder_ = -1;
    bool immutable_ = false;
};

TEST_F(LockedFolderTest, SaveIsRefusedAndTheFileKeptWhole) {
    // Rewriting the file where it stands would lose it to a save cut short.
    try {
        WritePupilFile(Name("ziaci.txt"), "new\r\n");
        FAIL() << "saved into a folder that takes no new file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + Path("ziaci.txt"));
    }
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "old contents\r\n");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
    EXPECT_THROW(WritePupilFile(Name("other.txt"), "x"), EFCreateError);
}

// The same for an ordinary user, whose own writable file lies in a folder of mode 0555.
TEST_F(PosixSaveTest, OrdinaryUserCannotSaveIntoAReadOnlyFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("class"));
    WriteBytes(Path("class/ziaci.txt"), "old contents\r\n");
    ASSERT_EQ(::chown(Path("class/ziaci.txt").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(Path("class/ziaci.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chown(Path("class").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(Path("class").c_str(), 0555), 0);
    const auto saveAsNobody = [this] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 4;
        try {
            WritePupilFile(Name("class/ziaci.txt"), "new\r\n");
        } catch (const EFCreateError& e) {
            return e.what() == "Cannot create file " + Path("class/ziaci.txt") ? 0 : 1;
        } catch (...) {
            return 2;
        }
        return 3;
    };
    EXPECT_EXIT(::_exit(saveAsNobody()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(Path("class/ziaci.txt")), "old contents\r\n");

    // Once the folder is writable the same user's save goes through, without the privilege
    // that linking an unnamed file by its descriptor asks for.
    ASSERT_EQ(::chmod(Path("class").c_str(), 0755), 0);
    const auto saveWritable = [this] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 4;
        try {
            WritePupilFile(Name("class/ziaci.txt"), "new\r\n");
        } catch (...) {
            return 1;
        }
        return 0;
    };
    EXPECT_EXIT(::_exit(saveWritable()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(Path("class/ziaci.txt")), "new\r\n");
    EXPECT_EQ(QDir(Name("class")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ziaci.txt"});
}

// Another program's change of the pupil file, the size kept: one byte rewritten where it
// stands, or the file removed and made again (where the inode number is reused).
void ChangeKeepingTheSize(const std::string& path, bool remade) {
    std::string bytes = ReadBytes(path);
    bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
    if (remade) {
        ::unlink(path.c_str());
        WriteBytes(path, bytes);
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, bytes.data(), 1, 0), 1);
    ::close(fd);
}

// Answers the replace question with yes, counting the questions in `asked`.
PupilRegister::ReplaceConsent YesCounted(int& asked) {
    return [&asked] {
        ++asked;
        return true;
    };
}

// Sleeps to a tenth into the next second, so that what follows falls within one second.
void ToTheStartOfASecond() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100) - (now % std::chrono::seconds(1)));
}

// The replace question is asked of every file this register's last save did not leave: on a
// file system whose times are whole seconds (ext2 with small inodes here; FAT, exFAT and many
// shares are as coarse or coarser), a change within the second after the save keeps the file's
// identity, and only its contents tell. Only root may mount one.
class CoarseClockTest : public PosixSaveTest {
protected:
    void SetUp() override {
        const std::string image = Path("disk.img");
        const std::string mount = "truncate -s 8M '" + image + "' && mkfs.ext2 -q -F -I 128 '" +
                                  image + "' >/dev/null 2>&1 && mkdir '" + Path("mnt") +
                                  "' && mount -o loop '" + image + "' '" + Path("mnt") +
                                  "' 2>/dev/null";
        if (::geteuid() != 0 || std::system(mount.c_str()) != 0) {
            GTEST_SKIP() << "needs root and mkfs.ext2 to mount a file system of whole seconds";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount(Path("mnt").c_str());
    }
    bool mounted_ = false;
};

TEST_F(CoarseClockTest, ChangeWithinTheSecondAfterASaveIsAsked) {
    InMemoryResults area;
    PupilRegister reg(area);
    int asked = 0;
    const PupilRegister::ReplaceConsent consent = YesCounted(asked);
    const QString name = Name("mnt/ziaci.txt");
    for (const bool remade : {false, true}) {
        ToTheStartOfASecond();
        reg.AddPupil({"Ján", "Kováč", "12", "150"}, name, consent);
        const int before = asked;
        ChangeKeepingTheSize(name.toStdString(), remade);
        reg.AddPupil({"Eva", "Nová", "11", "140"}, name, consent);
        EXPECT_EQ(asked, before + 1) << (remade ? "removed and made again" : "rewritten");
    }
    // Its own last save, unchanged, is replaced without a question.
    const int before = asked;
    reg.AddPupil({"Ivan", "Hríb", "13", "155"}, name, consent);
    EXPECT_EQ(asked, before);
}

// The name is a link to another class's filled file: the question looks at the file that the
// save replaces, the link's target, not at the link.
TEST_F(PosixSaveTest, LinkToAFilledFileIsAskedAboutItsTarget) {
    WriteBytes(Path("trieda.txt"), "another class\r\n");
    ASSERT_EQ(::symlink("trieda.txt", Path("ziaci.txt").c_str()), 0);
    InMemoryResults area;
    PupilRegister reg(area);
    int asked = 0;
    const PupilRegister::ReplaceConsent consent = YesCounted(asked);
    reg.AddPupil({"Ján", "Kováč", "12", "150"}, Name("ziaci.txt"), consent);
    EXPECT_EQ(asked, 1);
    reg.AddPupil({"Eva", "Nová", "11", "140"}, Name("ziaci.txt"), consent);
    EXPECT_EQ(asked, 1);
    WriteBytes(Path("trieda.txt"), "the other class again\r\n");  // another program's save
    reg.AddPupil({"Ivan", "Hríb", "13", "155"}, Name("ziaci.txt"), consent);
    EXPECT_EQ(asked, 2);
    struct stat link {};
    ASSERT_EQ(::lstat(Path("ziaci.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadBytes(Path("trieda.txt")).substr(0, 5), "J\xE1n\r\n");
}

}  // namespace
}  // namespace ziaci
