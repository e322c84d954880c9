// A statistic while another program changes the pupil file under it (POSIX lets it: the
// reader's lock is advisory): the answer is that of one version of the file, or an error.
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
#include "parallel_scan.h"
#include "pupil_register.h"
#include "test_support.h"

namespace ziaci {
namespace {

std::string Records(int count, int age, int height) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "Meno\r\nPriezvisko\r\n" + std::to_string(age) + "\r\n" + std::to_string(height) +
               " cm\r\n\r\n";
    }
    return all;
}

// What another program does to the file, the first time or every time a reading of it begins.
struct ChangeCase {
    std::string label;
    std::function<void(const std::string& path, int time)> change;
    bool everyReading;
    bool inParts;
    std::string count;  // what each statistic appends, or the message of its error
    std::string averages;
    std::string tallest;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

// 12,000 records of 32 bytes: a reading takes several of the reader's buffers.
const std::string Version1 = Records(12000, 12, 150);
const std::string Version2 = Records(12000, 14, 170);  // the same size

// Writes `bytes` where the file stands, as an editor that saves in place does, and sets its
// modification time `time` hours back, so that each change is seen even within one tick of
// the file system's clock.
void WriteInPlace(const std::string& path, const std::string& bytes, int time) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600 * time, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// The pupil file as opened, changed by the case once its reading has begun: after the first
// read of each opening (on any of the threads that read it), or of the first opening only.
class ChangedWhileRead final : public ByteSource {
public:
    ChangedWhileRead(std::unique_ptr<ByteSource> file, std::function<void()> change)
        : file_(std::move(file)), change_(std::move(change)) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        return Changing(file_->ReadAt(offset, buffer, size));
    }
    std::uint64_t Size() const override { return file_->Size(); }
    bool ChangedSinceOpened() const override { return file_->ChangedSinceOpened(); }

private:
    std::size_t Changing(std::size_t n) {
        std::call_once(changed_, change_);
        return n;
    }
    std::unique_ptr<ByteSource> file_;
    std::function<void()> change_;
    std::once_flag changed_;
};

class ReadChangeTest : public test::FolderTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    std::string Run(void (PupilRegister::*statistic)()) {
        const std::string path = Path("ziaci.txt");
        WriteInPlace(path, Version1, 100);
        int openings = 0;
        const auto open = [&](const QString& name) -> std::unique_ptr<ByteSource> {
            const int time = ++openings;
            auto file = OpenPupilFile(name);
            if (time > 1 && !GetParam().everyReading) return file;
            return std::make_unique<ChangedWhileRead>(
                std::move(file), [this, path, time] { GetParam().change(path, time); });
        };
        parallel::SetPartSizeForTests(GetParam().inParts ? 16 * 1024 : 0);
        MemoryText area;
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
        return result;
    }
};

TEST_P(ReadChangeTest, AnswersForOneVersionOfTheFile) {
    EXPECT_EQ(Run(&PupilRegister::CountPupils), GetParam().count);
    EXPECT_EQ(Run(&PupilRegister::AverageAgeAndHeight), GetParam().averages);
    EXPECT_EQ(Run(&PupilRegister::FindTallest), GetParam().tallest);
}

const std::string KeptChanging =
    "The pupil file kept changing while it was read; try again when no other program is "
    "writing it";

std::vector<ChangeCase> Cases() {
    const auto cut = [](const std::string& path, int time) {
        WriteInPlace(path, Version1.substr(0, Version1.size() / 3), time);
    };
    const auto rewrite = [](const std::string& path, int time) {
        WriteInPlace(path, time % 2 ? Version2 : Version1, time);
    };
    // As `touch -d` or an editor keeping the time would: only the change time tells.
    const auto rewriteKeepingTheTime = [](const std::string& path, int) {
        WriteInPlace(path, Version2, 100);
    };
    const auto append = [](const std::string& path, int) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        const std::string more = Records(12000, 14, 170);
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    };
    const auto renamedOver = [](const std::string& path, int time) {
        const std::string other = path + ".new";
        test::WriteBytes(other, Version2);
        (void)time;
        ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    };
    const std::string count4000 = "Počet žiakov... 4000\r\n\r\n";
    const std::string averages1 = "Priemerný vek... 12\r\n\r\nPriemerná výška... 150 cm\r\n\r\n";
    const std::string averages2 = "Priemerný vek... 14\r\n\r\nPriemerná výška... 170 cm\r\n\r\n";
    const std::string tallest1 = "Maximálna výška: Meno Priezvisko 150 cm\r\n\r\n";
    const std::string tallest2 = "Maximálna výška: Meno Priezvisko 170 cm\r\n\r\n";
    std::vector<ChangeCase> cases;
    for (const bool inParts : {false, true}) {
        const auto name = [inParts](const char* what) {
            return std::string(what) + (inParts ? "InParts" : "Sequentially");
        };
        cases.push_back({name("CutOnce"), cut, false, inParts, count4000, averages1, tallest1});
        cases.push_back({name("RewrittenOnce"), rewrite, false, inParts,
                         "Počet žiakov... 12000\r\n\r\n", averages2, tallest2});
        cases.push_back({name("RewrittenKeepingItsTime"), rewriteKeepingTheTime, false, inParts,
                         "Počet žiakov... 12000\r\n\r\n", averages2, tallest2});
        cases.push_back({name("RewrittenEveryTime"), rewrite, true, inParts, KeptChanging,
                         KeptChanging, KeptChanging});
        // Growth at the end is read as it comes; another file renamed over the name is not
        // the file open.
        cases.push_back({name("AppendedTo"), append, false, inParts,
                         "Počet žiakov... 24000\r\n\r\n",
                         "Priemerný vek... 13\r\n\r\nPriemerná výška... 160 cm\r\n\r\n", tallest2});
        cases.push_back({name("RenamedOver"), renamedOver, true, inParts,
                         "Počet žiakov... 12000\r\n\r\n", averages1, tallest1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, ReadChangeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace ziaci
