// Saving where the file system or other users do what ext4 and a lone user never do: no
// unnamed files, no locks, a failing fsync, links and files of other users in shared folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QDir>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "file/save.h"
#include "folder_test.h"
#include "progress.h"
#include "pupil_register.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// A system call that fails with `error`, when `mask` is set only if those bits of its
// argument `arg` are all set.
struct Fault {
    int call;
    int error;
    int arg = 0;
    unsigned mask = 0;
};

// The O_TMPFILE bit alone: O_TMPFILE also carries O_DIRECTORY.
constexpr unsigned UnnamedFileBit = 020000000;
const Fault NoUnnamedFiles{SYS_openat, EOPNOTSUPP, 2, UnnamedFileBit};
const Fault NoLocks{SYS_flock, ENOLCK};
const Fault SyncFails{SYS_fsync, EIO};
// A file system that keeps no owners or rights says so in either of two ways.
const Fault NoOwnersUnsupported{SYS_fchown, EOPNOTSUPP};
const Fault NoOwnersUnimplemented{SYS_fchown, ENOSYS};
const Fault NoRightsUnsupported{SYS_fchmod, EOPNOTSUPP};
const Fault NoRightsUnimplemented{SYS_fchmod, ENOSYS};
const Fault RightsRefused{SYS_fchmod, EPERM};

// Makes this process's `faults` fail as a file system would; for a child process only.
bool InjectFaults(const std::vector<Fault>& faults) {
#if defined(__x86_64__)
    constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, allow),
    };
    for (const Fault& f : faults) {
        const std::uint32_t fail = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(f.error);
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (f.mask == 0) {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(f.call), 0, 1));
        } else {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(f.call), 0, 4));
            program.push_back(
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                         static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * f.arg)));
            program.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, f.mask));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, f.mask, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, allow));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    (void)faults;
    return false;
#endif
}

// For a child process: runs `save` and tells on the standard error what came of it, "saved"
// or the error's message. A save that does not end within 10 s is ended.
template <typename Save>
void ReportInChild(const Save& save) {
    ::alarm(10);
    std::string outcome = "saved";
    try {
        save();
    } catch (const Error& e) {
        outcome = e.what();
    }
    std::fprintf(stderr, "outcome: %s\n", outcome.c_str());
    std::fflush(stderr);
    ::_exit(0);
}

// What ReportInChild tells of `outcome`, as a pattern of the death tests.
std::string Said(const std::string& outcome) { return "outcome: " + outcome + "\n"; }

struct FaultCase {
    const char* label;
    std::vector<Fault> faults;
    bool existing;        // an old file is there to replace
    bool secondSave;      // another save into the folder runs while this one writes
    const char* outcome;  // what the save gives
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class SaveFaultTest : public test::FolderTest, public ::testing::WithParamInterface<FaultCase> {};

// A save in the middle of another's writing: its clean-up of killed saves' temporary files
// must not take the running save's.
class SecondSave final : public ProgressWatcher {
public:
    explicit SecondSave(QString name) : name_(std::move(name)) {}
    void Advanced(std::uint64_t, std::uint64_t) override {
        if (std::exchange(done_, true)) return;
        WritePupilFile(name_, "second");
    }

private:
    QString name_;
    bool done_ = false;
};

TEST_P(SaveFaultTest, EndsWithTheNewFileOrTheOldOneAndNothingStray) {
    const FaultCase& c = GetParam();
    if (c.existing) WriteBytes(Path("ziaci.txt"), "old");
    std::string outcome = c.outcome;
    if (outcome == "Cannot create file") outcome += " " + Path("ziaci.txt");
    EXPECT_EXIT(ReportInChild([&] {
                    if (!InjectFaults(c.faults)) throw Error("no system call filter here");
                    SecondSave second(Name("second.txt"));
                    std::optional<WatchProgress> watch;
                    if (c.secondSave) watch.emplace(second);
                    WritePupilFile(Name("ziaci.txt"), "new");
                }),
                ::testing::ExitedWithCode(0), Said(outcome));
    const bool saved = std::string(c.outcome) == "saved";
    if (saved || c.existing) {
        EXPECT_EQ(ReadBytes(Path("ziaci.txt")), saved ? "new" : "old");
    }
    QStringList left = Entries();
    left.removeAll("second.txt");
    EXPECT_EQ(left, (saved || c.existing) ? QStringList{"ziaci.txt"} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFaultTest,
    ::testing::Values(
        FaultCase{"NoUnnamedFiles", {NoUnnamedFiles}, true, false, "saved"},
        FaultCase{"NoUnnamedFilesNewFile", {NoUnnamedFiles}, false, false, "saved"},
        FaultCase{"NoUnnamedFilesNoLocks", {NoUnnamedFiles, NoLocks}, true, false, "saved"},
        FaultCase{"NoLocks", {NoLocks}, true, false, "saved"},
        FaultCase{"NamedTemporaryHeldAgainstAnotherSave", {NoUnnamedFiles}, true, true, "saved"},
        FaultCase{"SyncFails", {SyncFails}, true, false, "Stream write error"},
        FaultCase{"SyncFailsNamedTemporary",
                  {NoUnnamedFiles, SyncFails},
                  true,
                  false,
                  "Stream write error"},
        FaultCase{"NoOwnersUnsupported", {NoOwnersUnsupported}, true, false, "saved"},
        FaultCase{"NoOwnersUnimplemented", {NoOwnersUnimplemented}, true, false, "saved"},
        FaultCase{"NoRightsUnsupported", {NoRightsUnsupported}, true, false, "saved"},
        FaultCase{"NoRightsUnimplemented", {NoRightsUnimplemented}, true, false, "saved"},
        FaultCase{"NoRightsNewFile", {NoRightsUnsupported}, false, false, "saved"},
        // Rights the file system keeps but refuses to give: the file would lose its class's.
        FaultCase{"RightsRefused", {RightsRefused}, true, false, "Cannot create file"}),
    [](const auto& info) { return std::string(info.param.label); });

// Another save's clean-up that locks each temporary file the moment it is made: the save must
// not take one of those, which that clean-up is about to remove, but makes another, a bounded
// number of times, and then gives up with the folder as it was but for those files.
TEST_F(SaveFaultTest, TemporaryHeldByAnotherSavesCleanUpIsNotTaken) {
    const Fault heldByCleanUp{SYS_flock, EWOULDBLOCK, 1, LOCK_EX | LOCK_NB};
    EXPECT_EXIT(ReportInChild([&] {
                    if (!InjectFaults({NoUnnamedFiles, heldByCleanUp})) {
                        throw Error("no system call filter here");
                    }
                    WritePupilFile(Name("ziaci.txt"), "new");
                }),
                ::testing::ExitedWithCode(0), Said("Cannot create file " + Path("ziaci.txt")));
    EXPECT_FALSE(Entries().contains("ziaci.txt"));
    EXPECT_EQ(Entries().size(), 100);  // left to the clean-up that holds them
}

// Saves by other users of a shared folder, run as those users; only root can be them.
class SharedFolderTest : public test::FolderTest {
protected:
    static constexpr uid_t Owner = 65534;  // nobody, whose own group is nogroup
    static constexpr gid_t OwnersGroup = 65534;
    static constexpr uid_t Other = 4243;  // another member of the same group

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
        ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_TRUE(QDir(dir_.path()).mkdir("class"));
    }
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st;
    }
};

template <typename Save>
void AsUser(uid_t user, gid_t group, gid_t ownGroup, const Save& save) {
    ReportInChild([&] {
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) != 0 || ::setgid(ownGroup) != 0 || ::setuid(user) != 0) {
            throw Error("cannot become the user");
        }
        save();
    });
}

// A link in a shared folder, made by its owner or by another user, to a file or a folder of
// the saver's: a link in a sticky folder that anyone may write to (/tmp, a class's drop
// folder), made neither by the saver nor by the folder's owner, may have been put there to turn
// the save onto the saver's own file, and is refused, at any step of the path and before the
// replace question; every other link is followed as the system itself follows it.
enum class Who { Root, Saver, Another };

struct LinkCase {
    const char* label;
    mode_t folderMode;
    Who folderOwner;
    Who linkOwner;
    bool toFolder;  // the link is a step of the path, to the saver's folder; else to its file
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class SharedLinkTest : public SharedFolderTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    static uid_t User(Who who) { return who == Who::Root ? 0 : who == Who::Saver ? Owner : Other; }
};

TEST_P(SharedLinkTest, FollowedAsTheSystemWouldOrRefusedBeforeTheQuestion) {
    const LinkCase& c = GetParam();
    ASSERT_EQ(::chown(Path("class").c_str(), User(c.folderOwner), OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class").c_str(), c.folderMode), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("home"));
    ASSERT_EQ(::chown(Path("home").c_str(), Owner, OwnersGroup), 0);
    WriteBytes(Path("home/ziaci.txt"), "my own file\r\n");
    ASSERT_EQ(::chown(Path("home/ziaci.txt").c_str(), Owner, OwnersGroup), 0);
    const std::string link = Path(c.toFolder ? "class/trieda6B" : "class/ziaci.txt");
    ASSERT_EQ(::symlink(Path(c.toFolder ? "home" : "home/ziaci.txt").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), User(c.linkOwner), User(c.linkOwner)), 0);
    const QString name = Name(c.toFolder ? "class/trieda6B/ziaci.txt" : "class/ziaci.txt");
    const auto add = [&] {
        InMemoryResults area;
        PupilRegister reg(area);
        int asked = 0;
        std::string outcome = "saved";
        try {
            reg.AddPupil({"Ján", "Kováč", "12", "150"}, name, [&asked] { return ++asked > 0; });
        } catch (const EFCreateError& e) {
            outcome = e.what();
        }
        throw Error(outcome + ", asked " + std::to_string(asked));
    };
    EXPECT_EXIT(AsUser(Owner, OwnersGroup, OwnersGroup, add), ::testing::ExitedWithCode(0),
                Said(c.followed ? "saved, asked 1"
                                : "Cannot create file " + name.toStdString() + ", asked 0"));
    EXPECT_EQ(ReadBytes(Path("home/ziaci.txt")),
              c.followed ? "J\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n\r\n" : "my own file\r\n");
    EXPECT_EQ(QDir(Name("home")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ziaci.txt"});
}

INSTANTIATE_TEST_SUITE_P(Links, SharedLinkTest,
                         ::testing::Values(LinkCase{"AnotherUsersToAFileInAStickyFolder", 01777,
                                                    Who::Root, Who::Another, false, false},
                                           LinkCase{"AnotherUsersOnThePathInAStickyFolder", 01777,
                                                    Who::Root, Who::Another, true, false},
                                           LinkCase{"TheSaversOwnInAStickyFolder", 01777, Who::Root,
                                                    Who::Saver, false, true},
                                           LinkCase{"MadeByTheStickyFoldersOwner", 01777,
                                                    Who::Another, Who::Another, true, true},
                                           LinkCase{"InAStickyFolderNotWritableByAll", 01775,
                                                    Who::Root, Who::Another, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A class's file in a folder of the class's group: a save by another member keeps the file
// the group's, so that its owner can still read it and save it.
TEST_F(SharedFolderTest, SaveByAnotherMemberKeepsTheFileShared) {
    ASSERT_EQ(::chown(Path("class").c_str(), 0, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class").c_str(), 0770), 0);
    WriteBytes(Path("class/ziaci.txt"), "old\r\n");
    ASSERT_EQ(::chown(Path("class/ziaci.txt").c_str(), Owner, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class/ziaci.txt").c_str(), 0660), 0);

    EXPECT_EXIT(AsUser(Other, OwnersGroup, Other,
                       [&] { WritePupilFile(Name("class/ziaci.txt"), "by the other\r\n"); }),
                ::testing::ExitedWithCode(0), Said("saved"));
    const struct stat shared = Stat(Path("class/ziaci.txt"));
    EXPECT_EQ(shared.st_gid, OwnersGroup);
    EXPECT_EQ(shared.st_mode & 07777, 0660u);

    // The owner reads it, and can write it, through the group. (Whether the owner may save
    // it back depends on whether the user database knows the other user as a member, which
    // a user made up for a test is not.)
    EXPECT_EXIT(AsUser(Owner, OwnersGroup, OwnersGroup,
                       [&] {
                           if (test::CodeOpening(Name("class/ziaci.txt")) != 0 ||
                               ::access(Path("class/ziaci.txt").c_str(), R_OK | W_OK) != 0) {
                               throw Error("the owner has lost the file");
                           }
                       }),
                ::testing::ExitedWithCode(0), Said("saved"));
    // The saver, now its owner, saves it again.
    EXPECT_EXIT(AsUser(Other, OwnersGroup, Other,
                       [&] { WritePupilFile(Name("class/ziaci.txt"), "again\r\n"); }),
                ::testing::ExitedWithCode(0), Said("saved"));
    EXPECT_EQ(ReadBytes(Path("class/ziaci.txt")), "again\r\n");
    EXPECT_EQ(Stat(Path("class/ziaci.txt")).st_gid, OwnersGroup);
}

// Where the group does not give the owner what the owner had, the save would take the file
// from its owner: refused, the file kept.
TEST_F(SharedFolderTest, SaveThatWouldTakeTheFileFromItsOwnerIsRefused) {
    ASSERT_EQ(::chown(Path("class").c_str(), 0, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class").c_str(), 0777), 0);
    WriteBytes(Path("class/ziaci.txt"), "old\r\n");
    ASSERT_EQ(::chown(Path("class/ziaci.txt").c_str(), Owner, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class/ziaci.txt").c_str(), 0646), 0);  // others may write
    EXPECT_EXIT(
        AsUser(Other, Other, Other, [&] { WritePupilFile(Name("class/ziaci.txt"), "taken\r\n"); }),
        ::testing::ExitedWithCode(0), Said("Cannot create file " + Path("class/ziaci.txt")));
    EXPECT_EQ(ReadBytes(Path("class/ziaci.txt")), "old\r\n");
    const struct stat kept = Stat(Path("class/ziaci.txt"));
    EXPECT_EQ(kept.st_uid, Owner);
    EXPECT_EQ(QDir(Name("class")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ziaci.txt"});
}

// The group gives its members less than the owner has (here only writing): another member's
// save would leave the owner with that much, and is refused.
TEST_F(SharedFolderTest, SaveByAMemberWhoseGroupLacksTheOwnersRightsIsRefused) {
    ASSERT_EQ(::chown(Path("class").c_str(), 0, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class").c_str(), 0770), 0);
    WriteBytes(Path("class/ziaci.txt"), "old\r\n");
    ASSERT_EQ(::chown(Path("class/ziaci.txt").c_str(), Owner, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class/ziaci.txt").c_str(), 0620), 0);
    EXPECT_EXIT(AsUser(Other, OwnersGroup, Other,
                       [&] { WritePupilFile(Name("class/ziaci.txt"), "taken\r\n"); }),
                ::testing::ExitedWithCode(0),
                Said("Cannot create file " + Path("class/ziaci.txt")));
    EXPECT_EQ(ReadBytes(Path("class/ziaci.txt")), "old\r\n");
    EXPECT_EQ(Stat(Path("class/ziaci.txt")).st_uid, Owner);
}

// An administrator's save of a teacher's file leaves it the teacher's.
TEST_F(SharedFolderTest, SaveByRootKeepsTheOwnerAndGroup) {
    WriteBytes(Path("class/ziaci.txt"), "old\r\n");
    ASSERT_EQ(::chown(Path("class/ziaci.txt").c_str(), Owner, OwnersGroup), 0);
    ASSERT_EQ(::chmod(Path("class/ziaci.txt").c_str(), 0640), 0);
    WritePupilFile(Name("class/ziaci.txt"), "by root\r\n");
    const struct stat kept = Stat(Path("class/ziaci.txt"));
    EXPECT_EQ(kept.st_uid, Owner);
    EXPECT_EQ(kept.st_gid, OwnersGroup);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
}

// NFS without its lock service: the reader reads without a lock, as the save writes without.
TEST_F(SharedFolderTest, ReaderReadsWhereTheFileSystemHasNoLocks) {
    WriteBytes(Path("ziaci.txt"), "A\r\nB\r\n12\r\n150 cm\r\n\r\n");
    EXPECT_EXIT(ReportInChild([&] {
                    if (!InjectFaults({NoLocks})) throw Error("no system call filter here");
                    InMemoryResults area;
                    PupilRegister reg(area, OpenPupilFile, Name("ziaci.txt"));
                    reg.CountPupils();
                    if (area.Text() != QStringLiteral("Počet žiakov... 1\r\n\r\n")) {
                        throw Error("counted wrong");
                    }
                }),
                ::testing::ExitedWithCode(0), Said("saved"));
}

}  // namespace
}  // namespace ziaci
