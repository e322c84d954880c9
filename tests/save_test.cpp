#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "errors.h"
#include "file/save.h"
#include "folder_test.h"
#include "lines.h"
#include "pupil_register.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class SaveTest : public test::FolderTest {};

TEST_F(SaveTest, WritesTheTextByteForByteInWindows1250) {
    InMemoryResults text(QStringLiteral("Počet žiakov... 2\r\n\r\nlone\rCR"));
    Lines(text).SaveToFile(Name("ziaci.txt"));
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")),
              "Po\xE8"
              "et \x9E"
              "iakov... 2\r\n\r\nlone\rCR");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

struct CreateCase {
    const char* label;
    const char* name;  // relative to the test folder; empty for the empty name
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.label; }

class SaveCannotCreateTest : public SaveTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(SaveCannotCreateTest, RefusesWithTheNameInTheMessage) {
    ASSERT_EQ(QDir(dir_.path()).mkdir("folder"), true);
    WriteBytes(Path("plain"), "");
    const QString name = *GetParam().name ? Name(GetParam().name) : QString();
    try {
        WritePupilFile(name, "x");
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + name.toStdString());
    }
    EXPECT_EQ(Entries(), (QStringList{"folder", "plain"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveCannotCreateTest,
                         ::testing::Values(CreateCase{"EmptyName", ""},
                                           CreateCase{"MissingFolder", "missing/ziaci.txt"},
                                           CreateCase{"Folder", "folder"},
                                           CreateCase{"FileAsFolder", "plain/ziaci.txt"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveTest, EmptyNameMessageEndsInTheSpace) {
    try {
        WritePupilFile(QString(), "x");
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Cannot create file ");
    }
}

TEST_F(SaveTest, AreaThatTheFileCannotHoldIsRefusedAndTheFileKept) {
    // A character outside the code page, and the end-of-file mark that would hide the rest.
    for (const QString& area :
         {QStringLiteral("Ján\r\n✓\r\n"), QStringLiteral("Ján\r\n\x1A\r\nEva")}) {
        WriteBytes(Path("ziaci.txt"), "old");
        InMemoryResults text(area);
        try {
            Lines(text).SaveToFile(Name("ziaci.txt"));
            ADD_FAILURE() << "saved " << area.toStdString();
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(),
                         "The results area holds text that cannot be stored in the pupil file");
        }
        EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "old");
        EXPECT_EQ(text.Text(), area);
    }
}

// The save's own times tell whether a later change in the same tick of the file system's clock
// could keep them: then a digest of the bytes is kept.
struct TickCase {
    const char* label;
    std::int64_t age;   // how long before now the save's times are, in milliseconds
    bool wholeSeconds;  // the file system keeps whole seconds only
    bool digest;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.label; }

class SavedFileTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(SavedFileTest, KeepsADigestWhereTheClockCannotTell) {
    // The save's times: whole seconds, or a fine time that is none.
    const std::int64_t stamp =
        GetParam().wholeSeconds ? 1'798'000'000'000'000'000 : 1'798'000'000'123'456'789;
    const std::int64_t now = stamp + GetParam().age * 1'000'000;
    const SavedFile saved = SavedFileOf({1, 2, 3, stamp, stamp}, "abc", now);
    EXPECT_EQ(saved.digest.has_value(), GetParam().digest);
    EXPECT_EQ(saved.identity, (FileIdentity{1, 2, 3, stamp, stamp}));
}

INSTANTIATE_TEST_SUITE_P(Ticks, SavedFileTest,
                         ::testing::Values(TickCase{"FineTimesJustNow", 1, false, true},
                                           TickCase{"FineTimesATickAgo", 200, false, false},
                                           TickCase{"WholeSecondsASecondAgo", 1000, true, true},
                                           TickCase{"WholeSecondsLongerAgo", 3000, true, false},
                                           // A share's clock off from this machine's.
                                           TickCase{"AMinuteBehind", 60000, false, true},
                                           TickCase{"Ahead", -3000, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A file system keeps whole seconds when both times are whole: one whole time alone was set by
// a program (cp -p, an archive) on a file system of fine times.
TEST(ClockTickTest, CoarseOnlyWhereBothTimesAreWholeSeconds) {
    constexpr std::int64_t whole = 1'798'000'000'000'000'000;
    constexpr std::int64_t fine = 1'798'000'000'123'456'789;
    EXPECT_EQ(ClockTickOf(whole, whole), CoarseClockTick);
    EXPECT_EQ(ClockTickOf(whole, fine), FineClockTick);
    EXPECT_EQ(ClockTickOf(fine, whole), FineClockTick);
    EXPECT_EQ(ClockTickOf(fine, fine), FineClockTick);
}

TEST_F(SaveTest, StillSavedWhenTheIdentityAndAnyDigestAgree) {
    WriteBytes(Path("ziaci.txt"), "abc");
    const FileIdentity identity = *OpenSaveTarget(Name("ziaci.txt"))->FilledIdentity();
    const auto digest = [](const char* bytes) {
        SavedDigest digest;
        digest.Add(bytes);
        return digest.Result();
    };
    EXPECT_TRUE(StillSaved(*OpenSaveTarget(Name("ziaci.txt")), {identity, {}}));
    EXPECT_TRUE(StillSaved(*OpenSaveTarget(Name("ziaci.txt")), {identity, digest("abc")}));
    // The same identity over other contents: a change within one tick of a coarse clock.
    EXPECT_FALSE(StillSaved(*OpenSaveTarget(Name("ziaci.txt")), {identity, digest("abd")}));
    FileIdentity other = identity;
    ++other.changed;
    EXPECT_FALSE(StillSaved(*OpenSaveTarget(Name("ziaci.txt")), {other, {}}));
    EXPECT_FALSE(StillSaved(*OpenSaveTarget(Name("missing.txt")), {identity, {}}));

    // A file whose bytes cannot be read (a share that refuses reading it) may hold anything.
    struct Unreadable final : SaveTarget {
        explicit Unreadable(std::unique_ptr<SaveTarget> real) : real_(std::move(real)) {}
        std::optional<FileIdentity> FilledIdentity() override { return real_->FilledIdentity(); }
        bool ReadExisting(const std::function<void(std::string_view)>&) override { return false; }
        bool HoldExisting() override { return false; }
        void RemoveStaleTemporaries() override {}
        void CreateTemporary() override {}
        bool Write(std::string_view) override { return false; }
        bool Sync() override { return false; }
        void Replace() override {}
        std::optional<FileIdentity> Identity() override { return {}; }
        std::unique_ptr<SaveTarget> real_;
    } unreadable(OpenSaveTarget(Name("ziaci.txt")));
    EXPECT_TRUE(StillSaved(unreadable, {identity, {}}));
    EXPECT_FALSE(StillSaved(unreadable, {identity, digest("abc")}));
}

// Another program's rewrite of the same size soon after a save, within the same second, shows
// in the identity of a file system with fine times: they are kept to the nanosecond.
TEST_F(SaveTest, IdentityTellsARewriteOfTheSameSizeWithinTheSecond) {
    // A tenth into a second, past the kernel's clock tick, so that both fall within it.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100) - (now % std::chrono::seconds(1)));
    WritePupilFile(Name("ziaci.txt"), "first");
    const std::optional<FileIdentity> saved = OpenSaveTarget(Name("ziaci.txt"))->FilledIdentity();
    std::this_thread::sleep_for(std::chrono::milliseconds(31));
    {
        std::fstream file(Path("ziaci.txt"), std::ios::in | std::ios::out | std::ios::binary);
        file << "other";
    }
    ASSERT_TRUE(saved);
    // Asked of Qt, apart from the code under test (a fine time is a whole second once in a
    // thousand).
    if (QFileInfo(Name("ziaci.txt")).lastModified().time().msec() == 0) {
        GTEST_SKIP() << "this file system keeps whole seconds";
    }
    EXPECT_NE(OpenSaveTarget(Name("ziaci.txt"))->FilledIdentity(), saved);
}

// The save's steps, each failing as it can fail.
enum class Step { Hold, StaleTemporaries, Make, Write, Sync, Replace, Identity };

// A save target of the system's, failing at one step: a step that refuses throws the refusal;
// the write stops half-way as on a full disk; the sync and the clean-up fail as the system's
// can; the saved file's identity is not told.
class FailingAt final : public SaveTarget {
public:
    FailingAt(const QString& name, Step step)
        : real_(OpenSaveTarget(name)),
          step_(step),
          refused_("Cannot create file " + name.toStdString()) {}
    std::optional<FileIdentity> FilledIdentity() override { return real_->FilledIdentity(); }
    bool ReadExisting(const std::function<void(std::string_view)>& take) override {
        return real_->ReadExisting(take);
    }
    bool HoldExisting() override {
        if (step_ == Step::Hold) throw refused_;
        return real_->HoldExisting();
    }
    void RemoveStaleTemporaries() override {
        if (step_ != Step::StaleTemporaries) real_->RemoveStaleTemporaries();
    }
    void CreateTemporary() override {
        if (step_ == Step::Make) throw refused_;
        real_->CreateTemporary();
    }
    bool Write(std::string_view bytes) override {
        if (step_ != Step::Write) return real_->Write(bytes);
        real_->Write(bytes.substr(0, bytes.size() / 2));
        return false;
    }
    bool Sync() override { return real_->Sync() && step_ != Step::Sync; }
    void Replace() override {
        if (step_ == Step::Replace) throw refused_;
        real_->Replace();
    }
    std::optional<FileIdentity> Identity() override {
        if (step_ == Step::Identity) return std::nullopt;
        return real_->Identity();
    }

private:
    std::unique_ptr<SaveTarget> real_;
    Step step_;
    EFCreateError refused_;
};

struct StepCase {
    const char* label;
    Step step;
    const char* message;  // of the failed "Pridaj"; empty: it saved
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.label; }

class SaveStepTest : public SaveTest, public ::testing::WithParamInterface<StepCase> {};

// Whatever step fails, the file is the old one or the whole new one, the area keeps the
// pupil's lines, and the message says what failed; the next "Pridaj" asks the replace
// question again unless the save is known to have left the file there.
TEST_P(SaveStepTest, FailedStepKeepsTheOldFileAndTheLines) {
    const StepCase& c = GetParam();
    const std::string old = "Eva\r\nNov\xE1\r\n11\r\n140 cm\r\n\r\n";
    WriteBytes(Path("ziaci.txt"), old);
    WriteBytes(Path(".ziaci-Ab12yZ"), "left by a killed save");
    InMemoryResults area;
    PupilRegister reg(area, OpenPupilFile, {}, SystemClock(), [&c](const QString& name) {
        return std::make_unique<FailingAt>(name, c.step);
    });
    int asked = 0;
    const auto yes = [&asked] { return ++asked > 0; };
    std::string message;
    try {
        reg.AddPupil({"Ján", "Kováč", "12", "150"}, Name("ziaci.txt"), yes);
    } catch (const Error& e) {
        message = e.what();
    }
    std::string expected = c.message;
    if (const auto here = expected.find("HERE"); here != std::string::npos) {
        expected.replace(here, 4, Path("ziaci.txt"));
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(asked, 1);
    const std::string lines = "Ján\r\nKováč\r\n12\r\n150 cm\r\n\r\n";
    EXPECT_EQ(area.Text().toStdString(), lines);
    EXPECT_EQ(reg.LastAdditionUnsaved(), !message.empty());
    const bool saved = message.empty();
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")),
              saved ? "J\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n\r\n" : old);
    const QStringList left = Entries();
    EXPECT_EQ(left.contains(".ziaci-Ab12yZ"), c.step <= Step::StaleTemporaries) << "the clean-up";
    EXPECT_EQ(left.size(), c.step <= Step::StaleTemporaries ? 2 : 1)
        << left.join(' ').toStdString();

    // Asked again unless the save is known to have left its file there.
    try {
        reg.AddPupil({"Ivan", "Hríb", "13", "155"}, Name("ziaci.txt"), yes);
    } catch (const Error&) {
        // fails again at the same step
    }
    EXPECT_EQ(asked, c.step == Step::StaleTemporaries ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveStepTest,
                         ::testing::Values(StepCase{"Hold", Step::Hold, "Cannot create file HERE"},
                                           StepCase{"StaleTemporaries", Step::StaleTemporaries, ""},
                                           StepCase{"Make", Step::Make, "Cannot create file HERE"},
                                           StepCase{"Write", Step::Write, "Stream write error"},
                                           StepCase{"Sync", Step::Sync, "Stream write error"},
                                           StepCase{"Replace", Step::Replace,
                                                    "Cannot create file HERE"},
                                           StepCase{"Identity", Step::Identity, ""}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ziaci
