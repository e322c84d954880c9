// A change in the same tick of the file system's clock as the file's last one may leave the
// file's times as they were; the reading waits that tick out before it begins, so that a change
// made while it reads always shows.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "errors.h"
#include "progress.h"
#include "pupil_register.h"
#include "reference_reading.h"
#include "system/clock.h"

namespace ziaci {
namespace {

constexpr std::int64_t Millisecond = 1'000'000;
constexpr std::int64_t Second = 1000 * Millisecond;

// A clock that moves only when the reading waits.
class TestClock final : public Clock {
public:
    explicit TestClock(std::int64_t now) : now_(now) {}
    std::int64_t Now() override { return now_; }
    void Sleep(std::int64_t nanoseconds) override {
        now_ += nanoseconds;
        slept += nanoseconds;
    }
    std::int64_t slept = 0;

private:
    std::int64_t now_;
};

// The file as the file system keeps it: its bytes, and its one time, of whole seconds or fine.
struct StoredFile {
    std::string bytes;
    std::int64_t time;
    bool wholeSeconds;
};

// The file open, as another program writes it when the reading first reaches byte `at`: a
// write in the tick of the last change keeps the time; a later one moves it to the clock's.
class WrittenWhileRead final : public ByteSource {
public:
    // Tells in `begun` when its reading began on the clock.
    WrittenWhileRead(StoredFile& file, Clock& clock, std::uint64_t at, std::string written,
                     std::optional<std::int64_t>* begun = nullptr)
        : file_(file),
          clock_(clock),
          at_(at),
          written_(std::move(written)),
          opened_(file),
          begun_(begun) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (begun_ && !*begun_) *begun_ = clock_.Now();
        if (offset >= file_.bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, file_.bytes.size() - offset);
        file_.bytes.copy(buffer, n, offset);
        if (!written_.empty() && offset + n > at_) {
            const std::int64_t now = clock_.Now();
            const std::int64_t tick = file_.wholeSeconds ? 2 * Second : 50 * Millisecond;
            if (now >= file_.time + tick)
                file_.time = file_.wholeSeconds ? now - now % Second : now;
            file_.bytes = std::exchange(written_, std::string());
        }
        return n;
    }
    std::uint64_t Size() const override { return opened_.bytes.size(); }
    std::optional<Times> TimesAtOpening() const override {
        return Times{opened_.time, opened_.time};
    }
    bool ChangedSinceOpened() const override {
        return file_.time != opened_.time || file_.bytes.size() != opened_.bytes.size();
    }

private:
    StoredFile& file_;
    Clock& clock_;
    std::uint64_t at_;
    std::string written_;
    const StoredFile opened_;
    std::optional<std::int64_t>* begun_;
};

std::string Version(int count, int age, int height) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "Meno\r\nPriezvisko\r\n" + std::to_string(age + i % 3) + "\r\n" +
               std::to_string(height + i % 40) + " cm\r\n\r\n";
    }
    return all;
}

struct TickCase {
    const char* label;
    bool wholeSeconds;
    std::int64_t since;  // from the file's last change to the click
    std::int64_t wait;   // until the reading begins
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.label; }

class SameTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(SameTickTest, ReadingBeginsOnceTheTickOfTheLastChangeHasPassed) {
    const TickCase& c = GetParam();
    const std::string before = Version(4000, 10, 140);
    const std::string after = Version(4000, 12, 150);  // the same size, read in the same lines
    const std::int64_t changed =
        c.wholeSeconds ? 1'798'000'000 * Second : 1'798'000'000'123'456'789;
    for (const auto& [statistic, expected] :
         {std::pair{&PupilRegister::AverageAgeAndHeight, reference::Averages(after)},
          std::pair{&PupilRegister::FindTallest, reference::Search(after, true)}}) {
        StoredFile file{before, changed, c.wholeSeconds};
        TestClock clock(changed + c.since);
        std::optional<std::int64_t> begun;
        int openings = 0;
        InMemoryResults area;
        PupilRegister reg(
            area,
            [&](const QString&) {
                const bool first = ++openings == 1;
                return std::make_unique<WrittenWhileRead>(file, clock, before.size() / 2,
                                                          first ? after : std::string(),
                                                          first ? &begun : nullptr);
            },
            QStringLiteral("memory"), clock);
        (reg.*statistic)();
        ASSERT_TRUE(begun);
        EXPECT_EQ(*begun - (changed + c.since), c.wait);
        // The file as it was before the write shows only where no wait was needed.
        EXPECT_EQ(area.Text().toStdString(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, SameTickTest,
    ::testing::Values(TickCase{"FineTimesJustChanged", false, 10 * Millisecond, 40 * Millisecond},
                      TickCase{"FineTimesATickAgo", false, 50 * Millisecond, 0},
                      TickCase{"WholeSecondsJustChanged", true, 500 * Millisecond,
                               1500 * Millisecond},
                      TickCase{"WholeSecondsTwoSecondsAgo", true, 2 * Second, 0},
                      // Within a tick ahead: this machine's clock a little behind the stamp's.
                      TickCase{"FineTimesJustAhead", false, -20 * Millisecond, 70 * Millisecond}),
    [](const auto& info) { return std::string(info.param.label); });

// A file stamped further ahead than a tick is another machine's clock: no wait matches it.
TEST(SameTickClockAheadTest, ReadsAtOnce) {
    StoredFile file{Version(10, 10, 140), 1'798'000'000'123'456'789, false};
    TestClock clock(file.time - 3 * Second);
    InMemoryResults area;
    PupilRegister reg(
        area,
        [&](const QString&) {
            return std::make_unique<WrittenWhileRead>(file, clock, 0, std::string());
        },
        QStringLiteral("memory"), clock);
    reg.CountPupils();
    EXPECT_EQ(clock.slept, 0);
    EXPECT_EQ(area.Text().toStdString(), reference::Count(file.bytes));
}

// The wait tells its progress, and the user can stop it there: nothing is appended.
TEST(SameTickCancelTest, WaitCanBeCancelled) {
    StoredFile file{Version(10, 10, 140), 1'798'000'000'000'000'000, true};
    TestClock clock(file.time + 100 * Millisecond);
    struct Cancel final : ProgressWatcher {
        void Advanced(std::uint64_t, std::uint64_t) override { throw ECancelled(); }
    } cancel;
    InMemoryResults area;
    PupilRegister reg(
        area,
        [&](const QString&) {
            return std::make_unique<WrittenWhileRead>(file, clock, 0, std::string());
        },
        QStringLiteral("memory"), clock);
    const WatchProgress watch(cancel);
    EXPECT_THROW(reg.CountPupils(), ECancelled);
    EXPECT_EQ(clock.slept, 0);
    EXPECT_EQ(area.Text(), QString());
}

}  // namespace
}  // namespace ziaci
