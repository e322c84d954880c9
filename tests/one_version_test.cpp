// A change in the same tick of the file system's clock as the file's last one may leave the
// file's times as they were; the reading waits that tick out before it begins, so that a change
// made while it reads always shows.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "pupil_register.h"
#include "reading/one_version.h"
#include "reference_reading.h"
#include "system/clock.h"
#include "test_support.h"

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
    std::optional<FileIdentity> IdentityAtOpening() const override {
        return FileIdentity{1, 1, opened_.bytes.size(), opened_.time, opened_.time};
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

// What another program's writer leaves the file as, from a moment after it began on the
// clock: its bytes and its times. The file is written in place unless `file` names another,
// put at the name by a rename; then the file open keeps what it held.
struct Shown {
    std::int64_t from;
    std::string bytes;
    std::int64_t time;
    std::uint64_t file = 1;
    std::uint64_t allocated = 0;  // of the disk; more than its bytes while a cut gives it back
};

// A writer that begins when the reading first reads, and then shows the file as its steps say;
// one that never ends goes on rewriting it every 20 ms.
class Writer {
public:
    Writer(Clock& clock, std::string first, std::int64_t firstTime, std::vector<Shown> steps,
           bool endless)
        : clock_(clock), shown_{{0, std::move(first), firstTime}}, endless_(endless) {
        for (Shown& step : steps) shown_.push_back(std::move(step));
    }
    void Begin() {
        if (!began_) began_ = clock_.Now();
    }
    const Shown& Now() {
        if (!began_) return shown_.front();
        const std::int64_t since = clock_.Now() - *began_;
        if (endless_) {
            while (shown_.back().from < since) {
                Shown next = shown_.back();
                next.from += 20 * Millisecond;
                next.time = *began_ + next.from;
                next.bytes += "x";
                shown_.push_back(std::move(next));
            }
        }
        const Shown* now = &shown_.front();
        for (const Shown& step : shown_) {
            if (step.from <= since) now = &step;
        }
        return *now;
    }
    int openings = 0;

private:
    Clock& clock_;
    std::vector<Shown> shown_;
    bool endless_;
    std::optional<std::int64_t> began_;
};

FileIdentity IdentityOf(const Shown& shown) {
    return {1, shown.file, shown.bytes.size(), shown.time, shown.time};
}

// The file open while the writer works on it.
class WrittenInSteps final : public ByteSource {
public:
    explicit WrittenInSteps(Writer& writer) : writer_(writer), opened_(writer.Now()) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        writer_.Begin();
        const Shown& now = writer_.Now();
        return test::CopyAt(now.file == opened_.file ? now.bytes : opened_.bytes, offset, buffer,
                            size);
    }
    std::uint64_t Size() const override { return opened_.bytes.size(); }
    std::optional<FileIdentity> IdentityAtOpening() const override { return IdentityOf(opened_); }
    bool ChangedSinceOpened() const override {
        const Shown& now = writer_.Now();
        return IdentityOf(now) != IdentityOf(opened_);
    }
    std::optional<FileAtName> AtName() const override {
        const Shown& now = writer_.Now();
        return FileAtName{IdentityOf(now), now.allocated};
    }

private:
    Writer& writer_;
    const Shown opened_;
};

struct WriterCase {
    const char* label;
    std::vector<Shown> steps;  // from the old version, stamped long ago
    bool endless;
    std::string answered;      // the version whose count is given; empty: EFileChanged
    bool openedAfter = false;  // the click opens the file once the writer has begun
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.label; }

const std::string Old = Version(300, 10, 140);
const std::string New = Version(400, 11, 150);
// Fine times, as ext4 keeps them: a tick of 50 ms.
constexpr std::int64_t LongAgo = 1'700'000'000'123'456'789;
constexpr std::int64_t Began = 1'798'000'000'123'456'789;  // when the click reads

// `bytes` given in `steps` parts from `from` on, 20 ms apart, the times moving with each.
std::vector<Shown> Filled(const std::string& bytes, std::int64_t from, int steps) {
    std::vector<Shown> shown;
    for (int step = 1; step <= steps; ++step) {
        const std::int64_t at = from + step * 20 * Millisecond;
        shown.push_back({at, bytes.substr(0, bytes.size() * step / steps), Began + at});
    }
    return shown;
}

std::vector<Shown> Then(std::vector<Shown> first, const std::vector<Shown>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

class WriterTest : public ::testing::TestWithParam<WriterCase> {};

// A statistic that meets another program at work on the file waits until the file has stood
// still for a tick and answers for the version the writer leaves; a writer that never stops
// gives EFileChanged once the bound has passed.
TEST_P(WriterTest, AnswersForTheVersionTheWriterLeaves) {
    const WriterCase& c = GetParam();
    TestClock clock(Began);
    Writer writer(clock, Old, LongAgo, c.steps, c.endless);
    if (c.openedAfter) writer.Begin();
    InMemoryResults area;
    PupilRegister reg(
        area,
        [&](const QString&) {
            ++writer.openings;
            return std::make_unique<WrittenInSteps>(writer);
        },
        QStringLiteral("memory"), clock);
    std::string result;
    try {
        reg.CountPupils();
        result = area.Text().toStdString();
    } catch (const EFileChanged& e) {
        result = e.what();
    }
    if (c.answered.empty()) {
        EXPECT_EQ(result, EFileChanged().what());
        // Given up once the bound had passed, not before and not long after.
        EXPECT_GE(clock.slept, 10 * Second);
        EXPECT_LE(clock.slept, 10 * Second + 50 * Millisecond);
    } else {
        EXPECT_EQ(result, reference::Count(c.answered));
        EXPECT_EQ(writer.openings, 2);  // dropped once, read once more
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterTest,
    ::testing::Values(
        // cp over the file: cut, the cut's new size shown for a while with the old times
        // (ext4 on a large file), then written in steps.
        WriterCase{"CutThenFilledInSteps",
                   Then({{0, "", LongAgo}, {36 * Millisecond, "", Began + 36 * Millisecond}},
                        Filled(New, 36 * Millisecond, 5)),
                   false, New},
        // The cut shown for longer than a tick before its times move: still under way.
        WriterCase{"CutLongerThanATickBeforeItsTimes",
                   Then({{0, "", LongAgo}, {120 * Millisecond, "", Began + 120 * Millisecond}},
                        Filled(New, 120 * Millisecond, 3)),
                   false, New},
        // Written in place, the same size, as dd does.
        WriterCase{"InPlaceSameSize",
                   {{0, New.substr(0, Old.size() / 2) + Old.substr(Old.size() / 2), Began},
                    {30 * Millisecond, New.substr(0, Old.size()), Began + 30 * Millisecond}},
                   false,
                   New.substr(0, Old.size())},
        // The click opens the file in the moment cp has cut it: empty, its blocks still held,
        // given back in steps after a pause longer than a tick, then its times move and it is
        // filled.
        WriterCase{"OpenedWhileCut",
                   Then({{0, "", LongAgo, 1, 400 << 20},
                         {70 * Millisecond, "", LongAgo, 1, 300 << 20},
                         {110 * Millisecond, "", LongAgo, 1, 100 << 20},
                         {150 * Millisecond, "", Began + 150 * Millisecond}},
                        Filled(New, 150 * Millisecond, 4)),
                   false, New, true},
        // Written beside and renamed over the name.
        WriterCase{"WrittenBesideAndRenamed", {{0, New, Began, 2}}, false, New},
        WriterCase{"NeverStops", Then({{0, "", Began}}, Filled(New, 0, 5)), true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The wait for a writer tells its progress, and the user can stop it there.
TEST(WriterWaitTest, CanBeCancelled) {
    TestClock clock(Began);
    Writer writer(clock, Old, LongAgo, Then({{0, "", Began}}, Filled(New, 0, 5)), true);
    struct CancelWhileWaiting final : ProgressWatcher {
        explicit CancelWhileWaiting(Clock& clock) : clock_(clock) {}
        void Advanced(std::uint64_t, std::uint64_t) override {
            if (clock_.Now() > Began) throw ECancelled();
        }
        Clock& clock_;
    } cancel(clock);
    InMemoryResults area;
    PupilRegister reg(
        area, [&](const QString&) { return std::make_unique<WrittenInSteps>(writer); },
        QStringLiteral("memory"), clock);
    const WatchProgress watch(cancel);
    EXPECT_THROW(reg.CountPupils(), ECancelled);
    EXPECT_LT(clock.slept, Second);
    EXPECT_EQ(area.Text(), QString());
}

// A file within its tick that is this program's last save, by identity and bytes, is read at
// once; one that another program wrote in the same tick, keeping its identity, is read again
// once the tick has passed.
struct OwnSaveCase {
    const char* label;
    bool digestKept;
    bool rewritten;  // by another program within the tick, the same size
    std::int64_t wait;
};

void PrintTo(const OwnSaveCase& c, std::ostream* os) { *os << c.label; }

class OwnSaveTest : public ::testing::TestWithParam<OwnSaveCase> {};

TEST_P(OwnSaveTest, IsReadAtOnceWhileItsBytesAreTheSaved) {
    const OwnSaveCase& c = GetParam();
    const std::string saved = Version(50, 10, 140);
    const std::string other = Version(50, 12, 150);     // the same size
    const std::int64_t stamp = 1'798'000'000 * Second;  // a medium of whole seconds
    StoredFile file{c.rewritten ? other : saved, stamp, true};
    TestClock clock(stamp + 500 * Millisecond);
    SavedDigest digest;
    digest.Add(saved);
    SavedFile last{{1, 1, saved.size(), stamp, stamp}, {}};
    if (c.digestKept) last.digest = digest.Result();
    std::string read;
    ReadOneVersion(
        [&](const QString&) {
            return std::make_unique<WrittenWhileRead>(file, clock, 0, std::string());
        },
        QStringLiteral("memory"), clock, &last,
        [&](ByteSource& source) {
            read.resize(source.Size());
            read.resize(ReadAllAt(source, 0, read.data(), read.size()));
        });
    EXPECT_EQ(clock.slept, c.wait);
    EXPECT_EQ(read, file.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, OwnSaveTest,
    ::testing::Values(OwnSaveCase{"OwnBytes", true, false, 0},
                      OwnSaveCase{"RewrittenInTheSameTick", true, true, 1500 * Millisecond},
                      OwnSaveCase{"NoDigestKept", false, false, 1500 * Millisecond}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ziaci
