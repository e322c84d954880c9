#include "reading/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "reading/cold_reading.h"
#include "reading/marked_buffer.h"
#include "reading/plain_record.h"
#include "system/cores.h"
#include "system/find_byte.h"

namespace ziaci::parallel {
namespace {

// Parts of at most 4 MiB, smaller towards the end of the file, down to 256 KiB: the threads
// take them in order, so that all finish about together.
constexpr std::uint64_t SmallestPart = std::uint64_t{256} << 10;
constexpr std::uint64_t LargestPart = std::uint64_t{4} << 20;
// Below this the threads cost more than they save, in the window's first click on every
// statistic (measured from 1 MiB to 1 GiB: see docs/measurements).
constexpr std::uint64_t SmallestSize = std::uint64_t{8} << 20;

std::atomic<std::size_t> partSizeForTests{0};
std::atomic<std::size_t> threadsForTests{0};

// Where the parts of a file of `size` bytes begin, and `size` last; none when threads would
// not gain.
std::vector<std::uint64_t> PartStarts(std::uint64_t size) {
    std::vector<std::uint64_t> starts;
    if (size == 0) return starts;
    const std::uint64_t forTests = partSizeForTests.load();
    const std::size_t cores = UsableCores();
    if (!forTests && (size < SmallestSize || cores < 2)) return starts;
    for (std::uint64_t at = 0; at < size;) {
        starts.push_back(at);
        // Each a share of what is left, as in guided scheduling.
        at += forTests
                  ? forTests
                  : std::clamp<std::uint64_t>((size - at) / (2 * cores), SmallestPart, LargestPart);
    }
    starts.push_back(size);
    return starts;
}

// True when the line that ends right before `lineStart` (a line start) is empty; reads the few
// bytes before it from the file itself, uncounted.
bool AfterEmptyLine(ByteSource& file, std::uint64_t lineStart) {
    if (lineStart == 0) return true;  // the file's start counts as one
    char before[3] = {};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(3, lineStart));
    if (ReadAllAt(file, lineStart - n, before + 3 - n, n) != n) return false;
    // before[2] is the line feed that ends the line; empty when a line end or the file's start
    // comes right before it, or before a CR right before it.
    const auto lineEndOrStart = [&](std::size_t back) {
        return back > lineStart - 1 || before[2 - back] == '\n';
    };
    return lineEndOrStart(1) || (before[1] == '\r' && lineEndOrStart(2));
}

// The offset after the next line feed at or after `offset`, or `bound` (or the data's end)
// when there is none before it.
std::uint64_t AfterLineFeed(MarkedBuffer& buffer, std::uint64_t offset, std::uint64_t bound) {
    for (;;) {
        if (offset >= bound) return bound;
        const std::size_t held = std::min<std::uint64_t>(
            buffer.Hold(offset, static_cast<std::size_t>(
                                    std::min<std::uint64_t>(buffer.Step(), bound - offset))),
            bound - offset);
        if (held == 0) return offset;
        if (const char* lf = FindByte(buffer.Data(offset), held, '\n')) {
            return offset + static_cast<std::size_t>(lf - buffer.Data(offset)) + 1;
        }
        offset += held;
    }
}

// True when byte `offset` is `c`.
bool ByteIs(MarkedBuffer& buffer, std::uint64_t offset, char c) {
    return buffer.Hold(offset, 1) >= 1 && *buffer.Data(offset) == c;
}

// The buffer memory of this thread, kept from one reading to the next: see Storage.
MarkedBuffer::Storage& ThreadStorage() {
    thread_local std::unique_ptr<MarkedBuffer::Storage> storage;
    if (!storage || !storage->Current()) storage = std::make_unique<MarkedBuffer::Storage>();
    return *storage;
}

// Threads for the parallel reading, running from its first use to the end of the process: starting
// one takes as long as reading a few hundred kilobytes on some machines, and each statistic
// would start one a core, twice. A run wakes as many as it needs, one at a time: woken all at
// once, the threads that a run of a few took waited for each other's lock, which took a
// statistic of a small file read in parts twice as long (the statistics fuzzer's).
class Workers {
public:
    static Workers& OfProcess() {
        static Workers* const workers = new Workers;  // its threads never end
        return *workers;
    }
    // Runs `task` `count` times at once, one run a thread, and returns without waiting for them;
    // the caller waits for its runs to end before `task` goes. One caller at a time: see Use.
    void Start(std::size_t count, const std::function<void()>& task) {
        {
            const std::lock_guard<std::mutex> lock(state_);
            Grow(count);
            task_ = &task;
            runs_ = count;
        }
        for (std::size_t i = 0; i < count; ++i) wake_.notify_one();
    }
    // Makes sure `count` threads wait for runs.
    void Prepare(std::size_t count) {
        const std::lock_guard<std::mutex> lock(state_);
        Grow(count);
    }
    // Held by whoever starts runs and waits for them, so that one scan uses the threads at once.
    std::mutex& Use() { return use_; }

private:
    void Grow(std::size_t count) {
        for (; started_ < count; ++started_) std::thread([this] { Serve(); }).detach();
    }
    [[noreturn]] void Serve() {
        // While the window opens rather than in the first click.
        try {
            ThreadStorage().Touch();
        } catch (const std::bad_alloc&) {
            // Asked for again by the first reading, which tells the failure.
        }
        std::unique_lock<std::mutex> lock(state_);
        for (;;) {
            wake_.wait(lock, [this] { return runs_ > 0; });
            --runs_;
            const std::function<void()>& task = *task_;
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex use_;
    std::mutex state_;
    std::condition_variable wake_;
    std::size_t started_ = 0;
    std::size_t runs_ = 0;  // runs of task_ not yet taken
    const std::function<void()>* task_ = nullptr;
};

// Runs `work(part, buffer)` for parts [first, last) of the file on the machine's threads, each
// with a buffer of its own, while this thread reads from the disk what of them is not in memory
// (see ColdReading), reports the progress of all of them and watches for the user's cancel,
// which stops every thread before its next read. The first failure of any thread is
// thrown here once all have stopped. (This thread taking parts too was measured slower on 2 and
// 4 cores: the system often put a new thread on this one's core for many milliseconds.)
template <typename Work>
void RunParts(ByteSource& file, const std::vector<std::uint64_t>& starts, std::size_t first,
              std::size_t last, std::uint64_t spill, std::uint64_t progressBase,
              std::uint64_t progressTotal, const Work& work) {
    const std::size_t parts = last - first;
    ColdReading cold(file, starts, first, last, spill);
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    const std::size_t threads = std::min<std::size_t>(
        parts, threadsForTests ? threadsForTests.load() : std::max<std::size_t>(2, UsableCores()));
    std::atomic<std::size_t> next{0};
    std::mutex state;
    std::condition_variable ended;
    std::atomic<std::size_t> running{threads};  // changed under `state`
    std::exception_ptr failure;
    const std::function<void()> task = [&] {
        std::exception_ptr failed;
        try {
            MarkedBuffer buffer(file, ThreadStorage(), {&done, &stop});
            for (std::size_t part; !stop && (part = first + next++) < last;) {
                cold.WaitFor(part);
                if (stop) break;
                work(part, buffer);
            }
        } catch (const ECancelled&) {
            // Stopped by the user or by another thread's failure, which is the one told.
        } catch (...) {
            failed = std::current_exception();
            stop = true;
        }
        const std::lock_guard<std::mutex> lock(state);
        if (failed && !failure) failure = failed;
        if (--running == 0) ended.notify_one();
    };
    Workers& workers = Workers::OfProcess();
    const std::lock_guard<std::mutex> use(workers.Use());
    workers.Start(threads, task);
    // Every run has ended when this returns, by any way: `task` and what it uses go then.
    std::unique_lock<std::mutex> lock(state, std::defer_lock);
    const auto allEnded = [&] { return running == 0; };
    try {
        // From the start, so that a cancel already asked for stops even a short scan.
        ReportProgress(progressBase + done, progressTotal);
        cold.Read([&] {
            ReportProgress(progressBase + done, progressTotal);
            return !stop;  // a thread failed: its failure is told
        });
        // Small parts end within microseconds: a short spin spares this thread a sleep and a
        // wake, each tens of microseconds on a virtual machine, where a core is to spare; on a
        // core that a reading thread needs, it was measured to slow the reading.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (threads < UsableCores() && running != 0 &&
               std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
        for (;;) {
            if (ended.wait_for(lock, std::chrono::milliseconds(10), allEnded)) break;
            lock.unlock();
            ReportProgress(progressBase + done, progressTotal);
            lock.lock();
        }
    } catch (...) {
        stop = true;
        cold.ReleaseAll();
        if (!lock.owns_lock()) lock.lock();
        ended.wait(lock, allEnded);
        throw;
    }
    if (failure) std::rethrow_exception(failure);
}

struct PartLines {
    std::int64_t lineFeeds = 0;
    std::uint64_t endOfFileMarkAt = UINT64_MAX;  // the first Ctrl+Z's offset, if any
};

// What the buffer counted of a part that ends at `end`, reading on to there.
PartLines LinesOfPart(MarkedBuffer& buffer, std::uint64_t end) {
    for (std::uint64_t at = buffer.HeldEnd(); at < end; at = buffer.HeldEnd()) {
        if (buffer.Hold(at, buffer.Step()) == 0) break;
    }
    PartLines lines;
    lines.lineFeeds = buffer.LineFeedsCounted();
    if (buffer.EndOfFileMarkAt() < end) lines.endOfFileMarkAt = buffer.EndOfFileMarkAt();
    return lines;
}

// The line feeds before the end of the data, and the lines before each part up to the one
// that holds the first Ctrl+Z.
template <typename Part, typename LinesOf>
CountedLines JoinLines(const std::vector<Part>& parts, std::uint64_t size, const LinesOf& linesOf,
                       std::vector<std::int64_t>* linesBefore) {
    CountedLines total;
    total.dataEnd = size;
    for (const Part& part : parts) {
        const PartLines& lines = linesOf(part);
        if (linesBefore) linesBefore->push_back(total.lineFeeds);
        total.lineFeeds += lines.lineFeeds;
        if (lines.endOfFileMarkAt != UINT64_MAX) {
            total.dataEnd = lines.endOfFileMarkAt;
            total.endsAtMark = true;
            break;
        }
    }
    return total;
}

// What one part read of the records that start in it.
struct PartRecords {
    bool starts = false;      // a record can start in it: a line starts there
    std::uint64_t first = 0;  // where its first record starts
    std::uint64_t stop = 0;   // the first record start it did not take
    bool whole = false;       // it took every record that starts in it
    Tally tally;
    // Of the first pass, which guesses its first record by its layout:
    std::int64_t lineFeedsToFirst = 0;  // in [begin, first)
    PartLines lines;
};

// The part's records from `at`, the start of its first, while they start before `end` and are
// laid out as the program writes them.
template <bool Searching>
void ReadFrom(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end, const HeightSearch* search,
              PartRecords& out) {
    out.first = at;
    out.tally = Tally(search);
    Tally& tally = out.tally;
    out.stop = ReadPlainRecords<Searching>(buffer, at, end, [&tally](const PlainRecord& record) {
        tally.TakePlain<Searching>(record);
    });
    out.whole = out.stop >= end;
}

// True when the record at `at` is plain.
template <bool Searching>
bool PlainAt(MarkedBuffer& buffer, std::uint64_t at) {
    PlainRecord record;
    unsigned length;
    return buffer.Hold(at, PlainRecordBytes) >= PlainRecordBytes &&
           ReadPlainRecord<Searching>(buffer.Data(at), buffer.LineFeedMarks(at),
                                      Searching ? buffer.ReturnMarks(at) : 0, record, length);
}

// The first line that starts at or after `begin` and before `end`, with the line feeds before
// it from `begin` on; no value when none does.
std::optional<std::pair<std::uint64_t, std::int64_t>> FirstLine(MarkedBuffer& buffer,
                                                                std::uint64_t begin,
                                                                std::uint64_t end) {
    if (begin == 0 || ByteIs(buffer, begin - 1, '\n'))
        return std::make_pair(begin, std::int64_t{0});
    const std::uint64_t at = AfterLineFeed(buffer, begin, end);
    if (at >= end) return std::nullopt;
    return std::make_pair(at, std::int64_t{1});
}

// The second pass of a part whose first record the first pass could not guess: knowing the
// lines before the part, its first record is the first line whose number is a multiple of five,
// on the guess that every record before it had five lines.
template <bool Searching>
void ReadPart(MarkedBuffer& buffer, std::uint64_t begin, std::uint64_t end,
              std::int64_t linesBefore, const HeightSearch* search, PartRecords& out) {
    const auto line = FirstLine(buffer, begin, end);
    if (!line) return;
    std::uint64_t at = line->first;
    std::int64_t number = linesBefore + line->second;
    for (; number % 5 != 0 && at < end; ++number) at = AfterLineFeed(buffer, at, end);
    if (at >= end) return;
    out.starts = true;
    ReadFrom<Searching>(buffer, at, end, search, out);
}

// The first pass of a part: counts its line feeds and, not yet knowing the lines before it,
// guesses its first record as the first line after an empty one at which a plain record starts.
template <bool Searching>
void GuessPart(MarkedBuffer& buffer, std::uint64_t begin, std::uint64_t end,
               const HeightSearch* search, PartRecords& out) {
    if (const auto line = FirstLine(buffer, begin, end)) {
        // A line starts in the part; unless a guess is found, the part is read again.
        out.starts = true;
        out.first = UINT64_MAX;
        std::uint64_t at = line->first;
        std::int64_t lineFeeds = line->second;
        bool afterEmpty = AfterEmptyLine(buffer.File(), at);
        for (int tries = 0; tries < 16 && at < end; ++tries) {
            if (afterEmpty && PlainAt<Searching>(buffer, at)) {
                out.lineFeedsToFirst = lineFeeds;
                ReadFrom<Searching>(buffer, at, end, search, out);
                break;
            }
            const bool startsWithReturn = ByteIs(buffer, at, '\r');
            const std::uint64_t next = AfterLineFeed(buffer, at, end);
            afterEmpty = next - at == 1 || (next - at == 2 && startsWithReturn);
            at = next;
            ++lineFeeds;
        }
    }
    out.lines = LinesOfPart(buffer, end);
}

// Adds the parts in order to `total` from `from` on, while each begins where the one before
// stopped. True when they all did or one took not every record that starts in it (the rest is
// the sequential reading's); false at the first that began elsewhere, whose index is `failed`.
bool Join(std::vector<PartRecords>& parts, std::size_t from, RecordsInParts& total,
          std::size_t& failed) {
    for (std::size_t index = from; index < parts.size(); ++index) {
        PartRecords& part = parts[index];
        if (!part.starts) continue;  // no line starts in it: the next part goes on
        if (part.first != total.resumeAt) {
            failed = index;
            return false;
        }
        total.tally.Add(std::move(part.tally));
        total.resumeAt = part.stop;
        if (!part.whole) return true;
    }
    return true;
}

}  // namespace

void StartThreads() {
    if (const std::size_t cores = UsableCores(); cores >= 2) Workers::OfProcess().Prepare(cores);
}

void SetPartSizeForTests(std::size_t bytes, std::size_t threads) {
    partSizeForTests = bytes;
    threadsForTests = bytes ? threads : 0;
}

std::optional<CountedLines> CountLinesInParts(ByteSource& file) {
    const std::uint64_t size = file.Size();
    const std::vector<std::uint64_t> starts = PartStarts(size);
    if (starts.empty()) return std::nullopt;
    std::vector<PartLines> counted(starts.size() - 1);
    RunParts(file, starts, 0, counted.size(), 0, 0, size,
             [&](std::size_t part, MarkedBuffer& buffer) {
                 const std::uint64_t begin = starts[part];
                 const std::uint64_t end = starts[part + 1];
                 buffer.Reset(begin, end, MarkedBuffer::Marks::None, begin, end);
                 counted[part] = LinesOfPart(buffer, end);
             });
    return JoinLines(
        counted, size, [](const PartLines& part) -> const PartLines& { return part; }, nullptr);
}

std::optional<RecordsInParts> ReadRecordsInParts(ByteSource& file, const HeightSearch* search) {
    const std::uint64_t size = file.Size();
    const std::vector<std::uint64_t> starts = PartStarts(size);
    if (starts.empty()) return std::nullopt;
    const auto bounds = [&](std::size_t part, std::uint64_t dataEnd) {
        return std::make_pair(std::min(dataEnd, starts[part]), std::min(dataEnd, starts[part + 1]));
    };
    // A record that starts in a part may end in the next one, within a plain record's bytes.
    const auto readLimit = [](std::uint64_t end, std::uint64_t dataEnd) {
        return std::min(dataEnd, end + PlainRecordBytes);
    };
    const auto marks =
        search ? MarkedBuffer::Marks::LineFeedsAndReturns : MarkedBuffer::Marks::LineFeeds;
    std::vector<PartRecords> parts(starts.size() - 1);
    const auto readParts = [&](std::size_t from, std::uint64_t progressBase,
                               std::uint64_t progressTotal, const auto& read) {
        RunParts(file, starts, from, parts.size(), PlainRecordBytes, progressBase, progressTotal,
                 read);
    };

    // The first pass: every part counts its line feeds and guesses its first record.
    readParts(0, 0, size, [&](std::size_t part, MarkedBuffer& buffer) {
        const auto [begin, end] = bounds(part, size);
        buffer.Reset(begin, readLimit(end, size), marks, begin, end);
        if (search) {
            GuessPart<true>(buffer, begin, end, search, parts[part]);
        } else {
            GuessPart<false>(buffer, begin, end, search, parts[part]);
        }
    });
    // The lines before each part, up to the first Ctrl+Z, which ends the data.
    std::vector<std::int64_t> linesBefore;
    const std::uint64_t dataEnd =
        JoinLines(
            parts, size, [](const PartRecords& part) -> const PartLines& { return part.lines; },
            &linesBefore)
            .dataEnd;
    parts.resize(linesBefore.size());
    RecordsInParts total;
    total.tally = Tally(search);
    // A guess holds when its record's line number is a multiple of five.
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (parts[part].starts && (linesBefore[part] + parts[part].lineFeedsToFirst) % 5 != 0) {
            parts[part] = PartRecords{};
            parts[part].starts = true;
            parts[part].first = UINT64_MAX;  // read again below
        }
    }

    std::size_t from = 0;
    if (Join(parts, 0, total, from)) return total;

    // The second pass, from the first part whose guess failed: knowing the lines before each
    // part, read by the line numbers.
    total.partsReadAgain = parts.size() - from;
    readParts(from, 0, 0, [&](std::size_t part, MarkedBuffer& buffer) {
        const auto [begin, end] = bounds(part, dataEnd);
        PartRecords& out = parts[part];
        out = PartRecords{};
        if (begin >= end) return;
        buffer.Reset(begin, readLimit(end, dataEnd), marks);
        if (search) {
            ReadPart<true>(buffer, begin, end, linesBefore[part], search, out);
        } else {
            ReadPart<false>(buffer, begin, end, linesBefore[part], search, out);
        }
    });
    std::size_t unused = 0;
    Join(parts, from, total, unused);
    return total;
}

}  // namespace ziaci::parallel
