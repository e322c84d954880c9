#include "reading/parallel_scan.h"

#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "lines.h"
#include "progress.h"
#include "pupil_register.h"
#include "reading/marked_buffer.h"
#include "reading/record_scan.h"
#include "reading/vector_target.h"
#include "reference_reading.h"
#include "test_support.h"

// The statistics read in parts on several threads give exactly what the file's rules give,
// however the parts fall.
namespace ziaci {
namespace {

std::string Record(const std::string& first, const std::string& surname, const std::string& age,
                   const std::string& height) {
    return first + "\r\n" + surname + "\r\n" + age + "\r\n" + height + " cm\r\n\r\n";
}

// Restores the default parts when a test ends.
struct PartSize {
    explicit PartSize(std::size_t bytes, std::size_t threads = 0) {
        parallel::SetPartSizeForTests(bytes, threads);
    }
    ~PartSize() { parallel::SetPartSizeForTests(0); }
};

// What each statistic appends to an empty area, or its error's message. A file whose size at
// opening is given as 0 is read alone, by the sequential reading, to its end.
std::string Statistics(const std::string& file,
                       std::optional<std::uint64_t> sizeAtOpening = std::nullopt) {
    std::string all;
    const std::function<void(PupilRegister&)> operations[] = {
        [](PupilRegister& r) { r.CountPupils(); },
        [](PupilRegister& r) { r.AverageAgeAndHeight(); },
        [](PupilRegister& r) { r.FindTallest(); },
        [](PupilRegister& r) { r.FindShortest(); },
    };
    for (const auto& operation : operations) {
        InMemoryResults area;
        PupilRegister reg(
            area,
            [&](const QString&) {
                return std::make_unique<test::MemorySource>(file, 1 << 20, sizeAtOpening);
            },
            QStringLiteral("memory"));
        try {
            operation(reg);
            all += area.Text().toStdString();
        } catch (const Error& e) {
            all += e.what();
        }
    }
    return all;
}

struct ParallelCase {
    const char* label;
    std::string file;
};

void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.label; }

class ParallelScanTest : public ::testing::TestWithParam<ParallelCase> {};

// The same by the file's rules, read apart from the program.
std::string ByTheRules(const std::string& file) {
    return reference::Count(file) + reference::Averages(file) + reference::Search(file, true) +
           reference::Search(file, false);
}

TEST_P(ParallelScanTest, SameAnswersAsTheRulesForEveryPartSize) {
    const std::string& file = GetParam().file;
    const std::string expected = ByTheRules(file);
    ASSERT_EQ(Statistics(file), expected) << "read alone";  // small files are
    for (const std::size_t part : {1, 2, 3, 5, 7, 13, 64, 100, 1000, 65536}) {
        const PartSize parts(part);
        ASSERT_EQ(Statistics(file), expected) << "parts of " << part << " bytes";
    }
}

std::string Plain(int pupils, int salt = 0) {
    std::string all;
    for (int i = 0; i < pupils; ++i) {
        all += Record("Meno" + std::string(static_cast<std::size_t>((i + salt) % 17), 'x'),
                      "Priezvisko" + std::to_string(i), std::to_string(6 + (i + salt) % 14),
                      std::to_string(100 + (i * 37 + salt) % 101));
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParallelScanTest,
    ::testing::Values(
        ParallelCase{"Empty", ""}, ParallelCase{"OnePupil", Record("A", "B", "12", "150")},
        ParallelCase{"ProgramsOwnOutput", Plain(120)},
        ParallelCase{"TiesAcrossParts", Plain(40) + Record("T", "1", "9", "200") + Plain(40, 3) +
                                            Record("T", "2", "9", "200") + Plain(40, 5)},
        ParallelCase{"LastLineWithoutItsEnd", Plain(30) + "Eva\r\nNov\xE1\r\n11\r\n140 cm"},
        ParallelCase{"CountSavedBetween", Plain(30) +
                                              "Po\xE8"
                                              "et \x9E"
                                              "iakov... 30\r\n\r\n" +
                                              Plain(30, 1)},
        ParallelCase{"LaidOutOtherwiseHalfway",
                     Plain(30) + Record("A", "B", " 12", "$96") + Plain(30, 2)},
        ParallelCase{"BlankLinesShiftTheRest", Plain(30) + "\r\n\r\n" + Plain(30, 4)},
        ParallelCase{"CtrlZHalfway", Plain(30) +
                                         Record("Ev\x1A"
                                                "a",
                                                "B", "12", "150") +
                                         Plain(30, 6)},
        ParallelCase{"LineFeedsOnly", "A\nB\n12\n150 cm\n\n" + Plain(20) + "C\nD\n11\n190 cm\n\n"},
        ParallelCase{"CrInsideNames",
                     Plain(20) + Record("Jo\rzef", "Mr\raz", "10", "199") + Plain(20, 7)},
        ParallelCase{"NinesReadAtOnce",
                     [] {
                         std::string all;
                         for (int i = 0; i < 80; ++i) all += Record("A", "B", "99", "99999999");
                         return all;
                     }()},
        ParallelCase{"NoHeightQualifies",
                     Record("A", "B", "1", "0") + Record("C", "D", "1", "1000") + Plain(0)},
        ParallelCase{"MixedLayouts", Plain(25) +
                                         test::ReadBytes(ZIACI_TEST_DATA "/mixed_layouts.txt") +
                                         " 150 cm\r\n\r\n" + Plain(25, 9)}),
    [](const auto& info) { return std::string(info.param.label); });

// Each of this processor's marks gives the rules' answers, read alone and in parts; a target
// it lacks is skipped, saying so.
class VectorTargetReadingTest : public ::testing::TestWithParam<VectorTarget> {
protected:
    void TearDown() override { UseVectorTargetForTests(ChosenTarget()); }
};

TEST_P(VectorTargetReadingTest, SameAnswersAsTheRules) {
    if (!test::ThisProcessorRuns(GetParam())) {
        GTEST_SKIP() << "this processor has no " << NameOf(GetParam());
    }
    UseVectorTargetForTests(GetParam());
    const std::string files[] = {
        Plain(120), Plain(20) + Record("Jo\rzef", "Mr\raz", "10", "199") + Plain(20, 7),
        "A\nB\n12\n150 cm\n\n" + Plain(20) + "C\nD\n11\n190 cm\n\n",
        Plain(25) + test::ReadBytes(ZIACI_TEST_DATA "/mixed_layouts.txt") + " 150 cm\r\n\r\n" +
            Plain(25, 9)};
    // As many records read at once as with the plain marks: a wrong mark that only sends records
    // to the line-by-line reading leaves the answers right.
    const auto atOnce = [&files](VectorTarget target) {
        UseVectorTargetForTests(target);
        std::vector<std::int64_t> counts;
        const HeightSearch tallest{0, true};
        for (const std::string& file : files) {
            for (const HeightSearch* search :
                 {static_cast<const HeightSearch*>(nullptr), &tallest}) {
                test::MemorySource source(file, 1 << 20);
                counts.push_back(ScanRecords(source, search).AtOnce());
            }
        }
        return counts;
    };
    EXPECT_EQ(atOnce(GetParam()), atOnce(VectorTarget::Plain));
    UseVectorTargetForTests(GetParam());
    for (const std::string& file : files) {
        const std::string expected = ByTheRules(file);
        EXPECT_EQ(Statistics(file), expected) << "read alone";
        for (const std::size_t part : {7, 100, 1000}) {
            const PartSize parts(part);
            EXPECT_EQ(Statistics(file), expected) << "parts of " << part << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorTargetReadingTest,
                         ::testing::Values(VectorTarget::Plain, VectorTarget::Avx2,
                                           VectorTarget::Avx512),
                         [](const auto& info) { return test::TestNameOf(info.param); });

// A large file, in the parts the program chooses for it and on the machine's threads.
TEST(ParallelScanDefaultPartsTest, LargeFilesGiveTheSequentialAnswers) {
    if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one core: large files are read alone";
    const std::string files[] = {
        Plain(230000),  // 10 MiB of the program's own output
        Plain(140000) + Record("A", "B", " 12", "$96") + Plain(60000, 2) + "\r\n\r\n" +
            Plain(30000, 4),
        // A last line without its line end is a line: here a pupil's fifth.
        Plain(230000) + "A\r\nB\r\n12\r\n150 cm\r\nx",
    };
    for (const std::string& file : files) {
        ASSERT_GE(file.size(), std::size_t{8} << 20);
        EXPECT_EQ(Statistics(file), ByTheRules(file));
        EXPECT_EQ(Statistics(file, 0), ByTheRules(file));
    }
}

// How the records were read: all of a file of the program's own output at once, the parts'
// guesses of their first records right. A mark missing from the last partial block of a refill,
// or a guess refused that was right, gives the same answers, only slower.
struct FastWayCase {
    const char* label;
    std::size_t partSize;  // 0: read alone
    std::size_t step;      // of the buffer
};

void PrintTo(const FastWayCase& c, std::ostream* os) { *os << c.label; }

class FastWayTest : public ::testing::TestWithParam<FastWayCase> {};

TEST_P(FastWayTest, ProgramsOwnOutputIsReadAtOnce) {
    const std::string file = Plain(20000);  // 820 KB
    const PartSize parts(GetParam().partSize, 3);
    MarkedBuffer::SetStepForTests(GetParam().step);
    const HeightSearch tallest{0, true};
    for (const HeightSearch* search : {static_cast<const HeightSearch*>(nullptr), &tallest}) {
        test::MemorySource source(file, 1 << 20);
        if (GetParam().partSize) {
            const auto read = parallel::ReadRecordsInParts(source, search);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->partsReadAgain, 0u);
        }
        Tally tally = ScanRecords(source, search);
        EXPECT_EQ(tally.Records(), 20000);
        // The last record has fewer bytes after it than a record read at once needs.
        EXPECT_EQ(tally.AtOnce(), 20000 - 1) << (search ? "search" : "averages");
    }
    MarkedBuffer::SetStepForTests(0);
}

INSTANTIATE_TEST_SUITE_P(Readings, FastWayTest,
                         ::testing::Values(FastWayCase{"Alone", 0, 0},
                                           FastWayCase{"AloneSmallSteps", 0, 1000},
                                           FastWayCase{"InParts", 100003, 0},
                                           FastWayCase{"InPartsSmallSteps", 100003, 1000}),
                         [](const auto& info) { return std::string(info.param.label); });

// What the scan has told of its progress and whether it was cancelled, as a file of the test
// sees it.
struct Seen {
    std::atomic<bool> midway{false};  // a share between none and all was told
    std::atomic<bool> cancelled{false};
    std::atomic<int> readsAfterCancel{0};
};

// A file that reads as from a disk, a pause a read, its second half and every read after the
// cancel slower, counting the reads begun after the cancel (or, in a reading not cancelled,
// after the moment it would have come). A slow read after the cancel leaves a thread little
// time to begin another before the cancel reaches it, however busy the machine.
class SlowFile final : public ByteSource {
public:
    SlowFile(const std::string& bytes, Seen& seen) : bytes_(bytes), seen_(seen) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (seen_.cancelled) ++seen_.readsAfterCancel;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(seen_.cancelled || offset >= bytes_.size() / 2 ? 20 : 1));
        return test::CopyAt(bytes_, offset, buffer, size);
    }
    std::uint64_t Size() const override { return bytes_.size(); }

private:
    const std::string& bytes_;
    Seen& seen_;
};

// The progress dialog's share rises while the parts are read, and its cancel stops every thread
// before its next read.
class ParallelScanProgressTest : public ::testing::TestWithParam<bool> {};

TEST_P(ParallelScanProgressTest, ShareRisesAndCancelStopsEveryThread) {
    const bool cancel = GetParam();
    struct Watcher final : ProgressWatcher {
        Watcher(Seen& seen, bool cancel) : seen(seen), cancel(cancel) {}
        void Advanced(std::uint64_t done, std::uint64_t total) override {
            if (done == 0 || done >= total || seen.cancelled) return;
            seen.midway = true;
            seen.cancelled = true;
            if (cancel) throw ECancelled();
        }
        Seen& seen;
        bool cancel;
    };
    constexpr std::size_t threads = 3;
    const PartSize parts(256 * 1024, threads);
    const std::string plain = Plain(60000);  // 2.5 MB: 10 parts
    const auto read = [&](bool cancelled, Seen& seen, InMemoryResults& area) {
        PupilRegister reg(
            area, [&](const QString&) { return std::make_unique<SlowFile>(plain, seen); },
            QStringLiteral("memory"));
        Watcher watcher(seen, cancelled);
        const WatchProgress watch(watcher);
        reg.AverageAgeAndHeight();
    };
    // The reads that a reading which let the cancel pass would make after it.
    Seen whole;
    InMemoryResults wholeArea;
    read(false, whole, wholeArea);
    ASSERT_TRUE(whole.midway) << "no share between none and all was told";
    if (!cancel) return;
    Seen seen;
    InMemoryResults area;
    EXPECT_THROW(read(true, seen, area), ECancelled);
    ASSERT_TRUE(seen.midway);
    // Each thread stops before its next read once the cancel reaches it; on a busy machine the
    // cancel's way to the threads may let a few reads begin meanwhile, never most of the rest.
    EXPECT_LT(seen.readsAfterCancel.load(), whole.readsAfterCancel.load() / 2)
        << whole.readsAfterCancel.load() << " reads follow the same moment in a whole reading";
    EXPECT_EQ(area.Text(), QString());
}

INSTANTIATE_TEST_SUITE_P(Runs, ParallelScanProgressTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Cancelled" : "ToTheEnd");
});

// A search reports a pupil of the file as it was opened; what is added meanwhile is read after
// the parts, in order, as the one sequential pass reads it.
TEST(ParallelScanGrowthTest, WhatIsAddedMeanwhileIsReadAfterTheParts) {
    const std::string before = Plain(60);
    const std::string added = Record("Novy", "Ziak", "10", "222");
    const PartSize parts(100);
    InMemoryResults area;
    PupilRegister reg(
        area,
        [&](const QString&) {
            // Larger at every reading than the size it had when opened.
            return std::make_unique<test::MemorySource>(before + added, 1 << 20, before.size());
        },
        QStringLiteral("memory"));
    reg.FindTallest();
    reg.CountPupils();
    EXPECT_EQ(area.Text().toStdString(),
              "Maximálna výška: Novy Ziak 222 cm\r\n\r\nPočet žiakov... 61\r\n\r\n");
}

// A file partly or wholly outside the system's memory, a state a page, whose reads from the disk
// are slow. The reading thread is the one that reads what is not in memory: the parts' threads
// must not read a byte of it before that thread has.
class ColdFile final : public ByteSource {
public:
    static constexpr std::size_t Page = 4096;
    enum State : unsigned char { OnDisk, HeldAtStart, ReadFromDisk };
    // Pages [heldFrom, heldTo) are in memory.
    ColdFile(const std::string& bytes, std::size_t heldFrom, std::size_t heldTo)
        : bytes_(bytes), pages_((bytes.size() + Page - 1) / Page) {
        for (std::size_t page = heldFrom; page < heldTo && page < pages_.size(); ++page) {
            pages_[page] = HeldAtStart;
        }
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
        if (std::this_thread::get_id() == reader_) {
            if (!Held(offset, n)) std::this_thread::sleep_for(std::chrono::microseconds(300));
            for (std::size_t page = offset / Page; page * Page < offset + n; ++page) {
                const State was = pages_[page].exchange(ReadFromDisk);
                if (was == ReadFromDisk) ++pagesReadTwice;
                if (was == HeldAtStart) ++heldPagesRead;
            }
        } else if (!Held(offset, n)) {
            ++threadReadsFromDisk;
        }
        bytes_.copy(buffer, n, offset);
        return n;
    }
    std::uint64_t Size() const override { return bytes_.size(); }
    bool InMemory(std::uint64_t offset, std::uint64_t size) override {
        return Held(offset, static_cast<std::size_t>(
                                std::min<std::uint64_t>(size, bytes_.size() - offset)));
    }

    std::atomic<int> threadReadsFromDisk{0};
    std::atomic<int> pagesReadTwice{0};  // by the reading thread
    std::atomic<int> heldPagesRead{0};   // by the reading thread

private:
    bool Held(std::uint64_t offset, std::size_t n) const {
        for (std::size_t page = offset / Page; page * Page < offset + n; ++page) {
            if (pages_[page] == OnDisk) return false;
        }
        return true;
    }

    const std::string& bytes_;
    std::vector<std::atomic<State>> pages_;
    const std::thread::id reader_ = std::this_thread::get_id();
};

struct ColdCase {
    const char* label;
    double heldFrom;  // the share of the file in memory, as pages [from, to)
    double heldTo;
};

void PrintTo(const ColdCase& c, std::ostream* os) { *os << c.label; }

class ColdFileTest : public ::testing::TestWithParam<ColdCase> {};

// What is not in memory is read from the disk once, in one stream, and the parts wait for it;
// what is in memory is not read from the disk again. The answers stay those of the rules.
TEST_P(ColdFileTest, PartsWaitForTheDiskReadInOrder) {
    const std::string file = Plain(60000);  // 2.5 MB: 40 parts
    const std::size_t pages = (file.size() + ColdFile::Page - 1) / ColdFile::Page;
    const auto from = static_cast<std::size_t>(GetParam().heldFrom * static_cast<double>(pages));
    const auto to = static_cast<std::size_t>(GetParam().heldTo * static_cast<double>(pages));
    constexpr std::size_t partBytes = 64 * 1024;
    const PartSize parts(partBytes, 4);
    // A part partly in memory is read wholly: at most the two at the edges of what is in memory.
    const int heldPagesInColdParts = from < to && to - from < pages ? 2 * partBytes / 4096 : 0;
    const HeightSearch tallest{0, true};
    for (const HeightSearch* search : {static_cast<const HeightSearch*>(nullptr), &tallest}) {
        test::MemorySource warm(file, 1 << 20);
        const auto expected = parallel::ReadRecordsInParts(warm, search);
        ColdFile source(file, from, to);
        const auto read = parallel::ReadRecordsInParts(source, search);
        ASSERT_TRUE(read && expected);
        EXPECT_EQ(read->resumeAt, expected->resumeAt);
        EXPECT_EQ(read->tally.Records(), expected->tally.Records());
        EXPECT_EQ(source.threadReadsFromDisk.load(), 0) << "a part's thread read from the disk";
        EXPECT_EQ(source.pagesReadTwice.load(), 0);
        EXPECT_LE(source.heldPagesRead.load(), heldPagesInColdParts) << "read what was in memory";
    }
    ColdFile source(file, from, to);
    const auto counted = parallel::CountLinesInParts(source);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->lineFeeds, 5 * 60000);
    EXPECT_EQ(source.threadReadsFromDisk.load(), 0) << "a part's thread read from the disk";

    const std::string expected = ByTheRules(file);
    std::string all;
    for (const auto& operation : {&PupilRegister::CountPupils, &PupilRegister::AverageAgeAndHeight,
                                  &PupilRegister::FindTallest, &PupilRegister::FindShortest}) {
        InMemoryResults area;
        PupilRegister reg(
            area, [&](const QString&) { return std::make_unique<ColdFile>(file, from, to); },
            QStringLiteral("cold"));
        (reg.*operation)();
        all += area.Text().toStdString();
    }
    EXPECT_EQ(all, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ColdFileTest,
                         ::testing::Values(ColdCase{"NoneInMemory", 0, 0},
                                           // As a reading stopped halfway leaves it.
                                           ColdCase{"FirstHalfInMemory", 0, 0.5},
                                           ColdCase{"LastPartInMemory", 0.97, 1},
                                           ColdCase{"MiddleInMemory", 0.3, 0.6},
                                           ColdCase{"AllInMemory", 0, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// A cancel or a failure while the parts wait for the disk stops them all.
TEST(ColdFileStopTest, CancelOrReadErrorWhileReadingTheDiskStopsEveryThread) {
    const std::string file = Plain(60000);
    const PartSize parts(64 * 1024, 4);
    struct CancelMidway final : ProgressWatcher {
        void Advanced(std::uint64_t, std::uint64_t) override {
            if (++calls == 5) throw ECancelled();
        }
        int calls = 0;
    } cancel;
    {
        ColdFile source(file, 0, 0);
        const WatchProgress watch(cancel);
        EXPECT_THROW(parallel::ReadRecordsInParts(source, nullptr), ECancelled);
    }
    class FailingHalfway final : public ByteSource {
    public:
        explicit FailingHalfway(const std::string& bytes) : bytes_(bytes) {}
        std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
            if (offset > bytes_.size() / 2) throw EInOutError(1117);
            return test::CopyAt(bytes_, offset, buffer, size);
        }
        std::uint64_t Size() const override { return bytes_.size(); }
        bool InMemory(std::uint64_t, std::uint64_t) override { return false; }

    private:
        const std::string& bytes_;
    } failing(file);
    try {
        parallel::CountLinesInParts(failing);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 1117);
    }
}

// The user's cancel stops every thread, and nothing is appended.
TEST(ParallelScanCancelTest, CancelStopsTheScan) {
    struct Cancel final : ProgressWatcher {
        void Advanced(std::uint64_t, std::uint64_t) override { throw ECancelled(); }
    } cancel;
    const PartSize parts(64);
    InMemoryResults area;
    PupilRegister reg(area, test::MemoryOpener(std::make_shared<std::string>(Plain(20000))),
                      QStringLiteral("memory"));
    const WatchProgress watch(cancel);
    EXPECT_THROW(reg.AverageAgeAndHeight(), ECancelled);
    EXPECT_THROW(reg.CountPupils(), ECancelled);
    EXPECT_EQ(area.Text(), QString());
}

// The parts of a large file are read on several threads at once, not one after another on one
// of them, which the answers alone would not tell: reads wait, for ten seconds at most, until
// three threads have read.
TEST(ParallelScanThreadsTest, PartsAreReadOnSeveralThreads) {
    class ThreadsMeet final : public ByteSource {
    public:
        explicit ThreadsMeet(std::string bytes) : file_(std::move(bytes), 1 << 20) {}
        std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                threads_.insert(std::this_thread::get_id());
                met_.notify_all();
                if (!gaveUp_ && !met_.wait_for(lock, std::chrono::seconds(10),
                                               [this] { return threads_.size() >= 3; })) {
                    gaveUp_ = true;  // the rest read at once
                }
            }
            return file_.ReadAt(offset, buffer, size);
        }
        std::uint64_t Size() const override { return file_.Size(); }
        std::size_t Threads() {
            const std::lock_guard<std::mutex> lock(mutex_);
            return threads_.size();
        }

    private:
        test::MemorySource file_;
        std::mutex mutex_;
        std::condition_variable met_;
        std::set<std::thread::id> threads_;
        bool gaveUp_ = false;
    };
    const PartSize parts(256 << 10, 4);
    const std::string bytes = Plain(230000);  // 10 MiB
    for (const bool records : {true, false}) {
        ThreadsMeet file(bytes);
        if (records) {
            ScanRecords(file, nullptr);
        } else {
            CountLines(file);
        }
        EXPECT_GE(file.Threads(), 3u) << (records ? "records" : "lines");
    }
}

// A reading told to stop reads nothing more: the stop is looked at before every read, so that
// a part whose reads are slow (a share) stops at its next one.
TEST(MarkedBufferStopTest, StopIsLookedAtBeforeEachRead) {
    class Counted final : public ByteSource {
    public:
        explicit Counted(std::string bytes) : file_(std::move(bytes), 100) {}
        std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
            ++reads;
            return file_.ReadAt(offset, buffer, size);
        }
        std::uint64_t Size() const override { return file_.Size(); }
        int reads = 0;

    private:
        test::MemorySource file_;
    };
    Counted file(Plain(100));
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    MarkedBuffer buffer(file, SharedReading{&done, &stop});
    buffer.Reset(0, file.Size(), MarkedBuffer::Marks::LineFeeds);
    ASSERT_GE(buffer.Hold(0, 64), 64u);
    const int readsBefore = file.reads;
    stop = true;
    EXPECT_THROW(buffer.Hold(buffer.HeldEnd(), 64), ECancelled);
    EXPECT_EQ(file.reads, readsBefore);
}

// A read that fails in one part's thread fails every statistic with its code, though the
// sequential reading after the parts, on this thread, would read those bytes without fault.
TEST(ParallelScanErrorTest, ReadErrorOfAThreadIsTheStatisticsError) {
    class FailingInOnePart final : public ByteSource {
    public:
        explicit FailingInOnePart(const std::string& bytes) : bytes_(bytes) {}
        std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
            if (std::this_thread::get_id() != caller_ && offset >= 30000 && offset < 40000) {
                throw EInOutError(1005);
            }
            return test::CopyAt(bytes_, offset, buffer, size);
        }
        std::uint64_t Size() const override { return bytes_.size(); }

    private:
        const std::string& bytes_;
        const std::thread::id caller_ = std::this_thread::get_id();
    };
    const std::string file = Plain(3000);  // 120 KB: the failing part is the fourth of twelve
    const PartSize parts(10000, 3);
    for (const auto& operation : {&PupilRegister::CountPupils, &PupilRegister::AverageAgeAndHeight,
                                  &PupilRegister::FindTallest, &PupilRegister::FindShortest}) {
        InMemoryResults area;
        PupilRegister reg(
            area, [&](const QString&) { return std::make_unique<FailingInOnePart>(file); },
            QStringLiteral("x"));
        try {
            (reg.*operation)();
            ADD_FAILURE() << "no error: " << area.Text().toStdString();
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 1005);
        }
        EXPECT_EQ(area.Text(), QString());
    }
}

// Parts that begin right at a record, after its empty CR LF line, guess their first record
// there: none is read again.
TEST(ParallelScanGuessTest, PartsBeginningAtARecordGuessIt) {
    std::string file;
    for (int i = 0; i < 20000; ++i) {
        file += Record("Meno", "Priezvisko", std::to_string(10 + i % 10),
                       std::to_string(100 + i * 7 % 100));
    }
    ASSERT_EQ(file.size(), 20000u * 32);
    for (const char* lineEnd : {"\r\n", "\n"}) {
        const std::string bytes =
            lineEnd[0] == '\n' ? QString::fromStdString(file).remove('\r').toStdString() : file;
        const std::size_t record = bytes.size() / 20000;
        const PartSize parts(record * 100, 3);
        const HeightSearch tallest{0, true};
        for (const HeightSearch* search : {static_cast<const HeightSearch*>(nullptr), &tallest}) {
            test::MemorySource source(bytes, 1 << 20);
            const auto read = parallel::ReadRecordsInParts(source, search);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->partsReadAgain, 0u) << (record == 32 ? "CR LF" : "LF") << " lines";
            EXPECT_EQ(ScanRecords(source, search).Records(), 20000);
        }
    }
}

}  // namespace
}  // namespace ziaci
