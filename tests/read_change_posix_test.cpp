// A statistic while another program writes the pupil file under it (POSIX lets it: the reader's
// lock is advisory): every outcome is the answer of one version of the file, or EFileChanged;
// never another error, never a number that no version has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "errors.h"
#include "folder_test.h"
#include "pupil_register.h"
#include "reading/one_version.h"
#include "reading/parallel_scan.h"
#include "reference_reading.h"
#include "test_support.h"

namespace ziaci {
namespace {

// A class list of `count` pupils whose first names begin with `first`, their ages and heights
// by their place: versions whose every answer differs, and whose lines fall elsewhere where
// the names differ in length.
std::string Version(int count, const std::string& first, int age, int height) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += first + std::to_string(i % 10) + "\r\nPriezvisko\r\n" + std::to_string(age + i % 7) +
               "\r\n" + std::to_string(height + i * 37 % 50) + " cm\r\n\r\n";
    }
    return all;
}

const std::string V1 = Version(12000, "Meno", 10, 130);       // 396 KB: several buffers, 25 parts
const std::string Same = Version(12000, "Mena", 12, 140);     // the same size, other numbers
const std::string Longer = Version(15000, "Menox", 11, 135);  // names a byte longer, and more
const std::string Cut = V1.substr(0, V1.size() / 3 + 10);     // its last pupil cut short
const std::string Added = Version(3000, "Novy", 13, 145);

void Write(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What other programs do to a file, as they do it.
void Copied(const std::string& path, const std::string& bytes) {  // cp, cat >, an editor
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    Write(fd, bytes);
    ::close(fd);
}
void InPlace(const std::string& path, const std::string& bytes) {  // dd conv=notrunc
    const int fd = ::open(path.c_str(), O_WRONLY);
    Write(fd, bytes);
    ::close(fd);
}
void InPlaceKeepingItsTime(const std::string& path, const std::string& bytes) {  // touch -r
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    Write(fd, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}
void Appended(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    Write(fd, bytes);
    ::close(fd);
}
void RenamedOver(const std::string& path, const std::string& bytes) {  // a careful editor
    test::WriteBytes(path + ".new", bytes);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

struct ChangeCase {
    std::string label;
    std::string atOpening;  // the file when the first statistic opens it
    // The change, made when a reading first reaches byte `at`; `opening` counts from 1.
    std::function<void(const std::string& path, int opening)> change;
    std::uint64_t at;
    bool everyOpening;  // or at the first only
    bool inParts;
    std::string answered;  // the version whose answers every statistic gives; none: EFileChanged
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

// The pupil file as opened, changed by the case when its reading first reaches the chosen byte,
// on whichever thread reads there.
class ChangedWhileRead final : public ByteSource {
public:
    ChangedWhileRead(std::unique_ptr<ByteSource> file, std::uint64_t at,
                     std::function<void()> change)
        : file_(std::move(file)), at_(at), change_(std::move(change)) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        const std::size_t n = file_->ReadAt(offset, buffer, size);
        if (offset + n > at_ || offset >= at_) std::call_once(changed_, change_);
        return n;
    }
    std::uint64_t Size() const override { return file_->Size(); }
    std::optional<FileIdentity> IdentityAtOpening() const override {
        return file_->IdentityAtOpening();
    }
    bool ChangedSinceOpened() const override { return file_->ChangedSinceOpened(); }
    std::optional<FileAtName> AtName() const override { return file_->AtName(); }
    bool InMemory(std::uint64_t offset, std::uint64_t size) override {
        return file_->InMemory(offset, size);
    }

private:
    std::unique_ptr<ByteSource> file_;
    std::uint64_t at_;
    std::function<void()> change_;
    std::once_flag changed_;
};

class ReadChangeTest : public test::FolderTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // What the statistic appends to an empty area, or its error's message.
    std::string Run(void (PupilRegister::*statistic)()) {
        const ChangeCase& c = GetParam();
        const std::string path = Path("ziaci.txt");
        test::WriteBytes(path, c.atOpening);
        int openings = 0;
        const auto open = [&](const QString& name) -> std::unique_ptr<ByteSource> {
            const int opening = ++openings;
            auto file = OpenPupilFile(name);
            if (opening > 1 && !c.everyOpening) return file;
            return std::make_unique<ChangedWhileRead>(
                std::move(file), c.at, [&c, path, opening] { c.change(path, opening); });
        };
        parallel::SetPartSizeForTests(c.inParts ? 16 * 1024 : 0);
        // A file written at every reading is given up on sooner than a user's would be.
        SetChangeBoundForTests(c.everyOpening ? 300'000'000 : 0);
        InMemoryResults area;
        PupilRegister reg(area, open, Name("ziaci.txt"));
        std::string result;
        try {
            (reg.*statistic)();
            result = area.Text().toStdString();
        } catch (const Error& e) {
            result = e.what();
            EXPECT_TRUE(area.Text().isEmpty());
        }
        parallel::SetPartSizeForTests(0);
        SetChangeBoundForTests(0);
        return result;
    }
};

const std::string KeptChanging =
    "The pupil file kept changing while it was read; try again when no other program is "
    "writing it";

TEST_P(ReadChangeTest, AnswersForOneVersionOfTheFile) {
    const std::string& version = GetParam().answered;
    const bool answers = !version.empty();
    EXPECT_EQ(Run(&PupilRegister::CountPupils), answers ? reference::Count(version) : KeptChanging);
    EXPECT_EQ(Run(&PupilRegister::AverageAgeAndHeight),
              answers ? reference::Averages(version) : KeptChanging);
    EXPECT_EQ(Run(&PupilRegister::FindTallest),
              answers ? reference::Search(version, true) : KeptChanging);
    EXPECT_EQ(Run(&PupilRegister::FindShortest),
              answers ? reference::Search(version, false) : KeptChanging);
}

std::vector<ChangeCase> Cases() {
    // Each writes `to` the first time and, made at every opening, the two versions in turn.
    const auto writer = [](void (*write)(const std::string&, const std::string&),
                           const std::string& to) {
        return [write, to](const std::string& path, int opening) {
            write(path, opening % 2 ? to : V1);
        };
    };
    const auto appending = [](const std::string& path, int) { Appended(path, Added); };
    const std::uint64_t middle = V1.size() / 2;
    std::vector<ChangeCase> cases;
    for (const bool inParts : {false, true}) {
        const auto name = [inParts](const char* what) {
            return std::string(what) + (inParts ? "InParts" : "Sequentially");
        };
        const auto add = [&](const char* label, const std::string& atOpening, auto change,
                             std::uint64_t at, bool every, const std::string& answered) {
            cases.push_back({name(label), atOpening, change, at, every, inParts, answered});
        };
        add("Cut", V1, writer(Copied, Cut), middle, false, Cut);
        add("CutAndLonger", V1, writer(Copied, Longer), middle, false, Longer);
        add("InPlaceSameSize", V1, writer(InPlace, Same), middle, false, Same);
        add("InPlaceSameSizeKeepingItsTime", V1, writer(InPlaceKeepingItsTime, Same), middle, false,
            Same);
        add("InPlaceLonger", V1, writer(InPlace, Longer), middle, false, Longer);
        // As cp leaves it for a moment: the statistic opened the file when it was empty.
        add("EmptiedThenFilled", "", writer(InPlace, Longer), 0, false, Longer);
        add("AppendedTo", V1, appending, middle, false, V1 + Added);
        // Another file put at the name is the version the writer leaves.
        add("RenamedOver", V1, writer(RenamedOver, Longer), middle, false, Longer);
        // Written at every reading, the file gives no version's answer.
        add("CutAndLongerEveryTime", V1, writer(Copied, Longer), middle, true, "");
        add("InPlaceSameSizeEveryTime", V1, writer(InPlace, Same), middle, true, "");
        add("AppendedToEveryTime", V1, appending, middle, true, "");
        add("RenamedOverEveryTime", V1, writer(RenamedOver, Longer), middle, true, "");
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, ReadChangeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace ziaci
