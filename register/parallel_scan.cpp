#include "parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "byte_marks.h"
#include "cores.h"
#include "errors.h"
#include "plain_digits.h"
#include "plain_record.h"
#include "progress.h"

namespace ziaci::parallel {
namespace {

// Parts of at most 4 MiB, smaller towards the end of the file, down to 256 KiB: the threads
// take them in order, so that all finish about together.
constexpr std::uint64_t SmallestPart = std::uint64_t{256} << 10;
constexpr std::uint64_t LargestPart = std::uint64_t{4} << 20;
// Below this the threads cost more than they save (measured: see the README).
constexpr std::uint64_t DefaultSmallestSize = std::uint64_t{8} << 20;
constexpr std::size_t Step = 128 * 1024;  // bytes a thread reads at once
constexpr std::size_t Window = 64;        // a plain record's marks

std::atomic<std::size_t> partSizeForTests{0};

// Where the parts of a file of `size` bytes begin, and `size` last; none when threads would
// not gain.
std::vector<std::uint64_t> PartStarts(std::uint64_t size) {
    std::vector<std::uint64_t> starts;
    if (size == 0) return starts;
    const std::uint64_t forTests = partSizeForTests.load();
    const std::size_t cores = UsableCores();
    if (!forTests && (size < DefaultSmallestSize || cores < 2)) return starts;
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

// A thread's window on the file: bytes from a file offset on, refilled a step at a time with
// the unread bytes kept in front, so that no record is ever cut by a refill. The steps land
// on a page boundary, where the system copies them fastest. As asked, the line feeds and the
// CRs of the bytes held are marked a bit a byte at each refill, for the records to be read
// from those marks; the CRs matter only to names.
enum class Marking { None, LineFeeds, LineFeedsAndReturns };

class Reader {
public:
    Reader(ByteSource& file, std::atomic<std::uint64_t>& done, const std::atomic<bool>& stop)
        : file_(file),
          done_(done),
          stop_(stop),
          base_(static_cast<char*>(::operator new (Size, std::align_val_t{Page}))),
          lineFeeds_(Size / 8 + 16),
          returns_(Size / 8 + 16) {
        std::memset(base_.get(), 0, Size);
    }

    // Reads nothing from `limit` on, forgets what it held, and marks as asked. The line feeds
    // of [countFrom, countTo) are counted as they are read; a Ctrl+Z read anywhere ends the
    // data there.
    void Reset(std::uint64_t limit, Marking marks, std::uint64_t countFrom = 0,
               std::uint64_t countTo = 0) {
        limit_ = limit;
        marks_ = marks;
        from_ = to_ = countFrom;
        start_ = Step;
        countFrom_ = countFrom;
        countTo_ = countTo;
        counted_ = 0;
        endOfFileMark_ = UINT64_MAX;
    }
    // True when the line that ends right before `lineStart` (a line start) is empty; reads
    // the few bytes before it from the file itself, uncounted.
    bool AfterEmptyLine(std::uint64_t lineStart) {
        if (lineStart == 0) return true;  // the file's start counts as one
        char before[3] = {};
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(3, lineStart));
        if (file_.ReadAt(lineStart - n, before + 3 - n, n) != n) return false;
        // before[2] is the line feed that ends the line; empty when a line end or the file's
        // start comes right before it, or before a CR right before it.
        const auto lineEndOrStart = [&](std::size_t back) {
            return back > lineStart - 1 || before[2 - back] == '\n';
        };
        return lineEndOrStart(1) || (before[1] == '\r' && lineEndOrStart(2));
    }
    // The line feeds counted, and where a Ctrl+Z ended the data.
    std::int64_t Counted() const { return counted_; }
    std::uint64_t EndOfFileMark() const { return endOfFileMark_; }
    // Reads on to `offset` (or the end of the data), for the counting.
    void ReadTo(std::uint64_t offset) {
        while (to_ < offset && to_ < limit_) {
            if (At(to_, Step) == 0) break;
        }
    }

    // At least `want` (at most a step) bytes from `offset` on, or as many as there are before
    // the limit; returns how many. Throws ECancelled when the scan is stopped.
    std::size_t At(std::uint64_t offset, std::size_t want) {
        if (offset < from_ || offset > to_) {
            from_ = to_ = offset;
            start_ = Step;
        }
        if (to_ - offset < want && to_ < limit_) Refill(offset, want);
        return static_cast<std::size_t>(std::min<std::uint64_t>(to_ - offset, want));
    }
    const char* Data(std::uint64_t offset) const { return base_.get() + start_ + (offset - from_); }
    // The marks of at least 57 bytes from `offset` on: see PupilFileReader's.
    std::uint64_t LineFeeds(std::uint64_t offset) const { return Marks(lineFeeds_, offset); }
    std::uint64_t Returns(std::uint64_t offset) const { return Marks(returns_, offset); }

    // The offset after the next line feed at or after `offset`, or `bound` (or the limit)
    // when there is none before it.
    std::uint64_t AfterLineFeed(std::uint64_t offset, std::uint64_t bound) {
        for (;;) {
            if (offset >= bound) return bound;
            const std::size_t n =
                At(offset, static_cast<std::size_t>(std::min<std::uint64_t>(Step, bound - offset)));
            if (n == 0) return offset;
            if (const void* lf = std::memchr(Data(offset), '\n', n)) {
                return offset +
                       static_cast<std::size_t>(static_cast<const char*>(lf) - Data(offset)) + 1;
            }
            offset += n;
        }
    }

private:
    static constexpr std::size_t Page = 4096;
    // Room for a step's unread bytes in front of the page-aligned step, and a window after.
    static constexpr std::size_t Size = 2 * Step + 2 * Window;

    [[gnu::noinline]] void Refill(std::uint64_t offset, std::size_t want) {
        const std::size_t kept = static_cast<std::size_t>(to_ - offset);
        std::memmove(base_.get() + Step - kept, Data(offset), kept);
        start_ = Step - kept;
        from_ = offset;
        std::size_t filled = 0;
        while (kept + filled < want && to_ < limit_ && filled < Step) {
            if (stop_) throw ECancelled();
            const std::size_t room = std::min<std::uint64_t>(Step - filled, limit_ - to_);
            const std::size_t got = file_.ReadAt(to_, base_.get() + Step + filled, room);
            if (got == 0) {
                limit_ = to_;  // cut short meanwhile
                break;
            }
            done_ += got;
            std::size_t data = got;
            const char* fresh = base_.get() + Step + filled;
            if (const void* mark = std::memchr(fresh, ziaci::EndOfFileMark, got)) {
                data = static_cast<std::size_t>(static_cast<const char*>(mark) - fresh);
                endOfFileMark_ = to_ + data;
                limit_ = endOfFileMark_;
            }
            const std::uint64_t countFrom = std::max(countFrom_, to_);
            const std::uint64_t countTo = std::min(countTo_, to_ + data);
            if (countFrom < countTo) {
                counted_ += ziaci::CountLineFeeds(fresh + (countFrom - to_),
                                                  static_cast<std::size_t>(countTo - countFrom));
            }
            filled += data;
            to_ += data;
        }
        if (marks_ == Marking::LineFeeds) MarkHeld<false>();
        if (marks_ == Marking::LineFeedsAndReturns) MarkHeld<true>();
    }
    // The blocks of the bytes held, and the one after: a record's marks may reach into it,
    // never past the data.
    template <bool Returns>
    void MarkHeld() {
        const std::size_t held = static_cast<std::size_t>(to_ - from_);
        for (std::size_t block = 0; block <= held / Window; ++block) {
            const char* p = base_.get() + start_ + block * Window;
            const std::uint64_t lineFeeds = Mask64(p, Mark::LineFeed);
            std::memcpy(lineFeeds_.data() + block * 8, &lineFeeds, 8);
            if constexpr (Returns) {
                const std::uint64_t returns = Mask64(p, Mark::CarriageReturn);
                std::memcpy(returns_.data() + block * 8, &returns, 8);
            }
        }
    }
    std::uint64_t Marks(const std::vector<unsigned char>& bits, std::uint64_t offset) const {
        const auto at = static_cast<std::size_t>(offset - from_);
        std::uint64_t word;
        std::memcpy(&word, bits.data() + at / 8, 8);
        return word >> (at % 8);
    }

    struct FreeBuffer {
        void operator()(char* p) const { ::operator delete (p, std::align_val_t{Page}); }
    };

    ByteSource& file_;
    std::uint64_t limit_ = 0;
    Marking marks_ = Marking::None;
    std::atomic<std::uint64_t>& done_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<char, FreeBuffer> base_;
    std::vector<unsigned char> lineFeeds_;  // bit i: byte start_ + i is a line feed
    std::vector<unsigned char> returns_;
    std::uint64_t from_ = 0;  // the file's bytes [from_, to_) are at base_ + start_
    std::uint64_t to_ = 0;
    std::size_t start_ = Step;
    std::uint64_t countFrom_ = 0;
    std::uint64_t countTo_ = 0;
    std::int64_t counted_ = 0;
    std::uint64_t endOfFileMark_ = UINT64_MAX;
};

// Runs `work(part, reader)` for every part on the machine's threads, each with a reader of
// its own, while this thread reports the progress of all of them and watches for the user's
// cancel, which stops every thread within a step. The first failure of any thread is thrown here
// once all have stopped. (This thread taking parts too was measured slower on 2 and 4 cores:
// the system often put a new thread on this one's core for many milliseconds.)
template <typename Work>
void RunParts(ByteSource& file, std::size_t parts, std::uint64_t progressBase,
              std::uint64_t progressTotal, const Work& work) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    const std::size_t threads =
        std::min<std::size_t>(parts, std::max<std::size_t>(2, UsableCores()));
    std::atomic<std::size_t> next{0};
    std::mutex state;
    std::condition_variable ended;
    std::size_t running = threads;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::exception_ptr failed;
            try {
                Reader reader(file, done, stop);
                for (std::size_t part; !stop && (part = next++) < parts;) work(part, reader);
            } catch (const ECancelled&) {
                // Stopped by the user or by another thread's failure, which is the one told.
            } catch (...) {
                failed = std::current_exception();
                stop = true;
            }
            const std::lock_guard<std::mutex> lock(state);
            if (failed && !failure) failure = failed;
            if (--running == 0) ended.notify_one();
        });
    }
    try {
        for (std::unique_lock<std::mutex> lock(state);
             !ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return running == 0; });) {
            lock.unlock();
            ReportProgress(progressBase + done, progressTotal);
            lock.lock();
        }
    } catch (...) {
        stop = true;
        for (std::thread& t : pool) t.join();
        throw;
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

struct PartLines {
    std::int64_t lineFeeds = 0;
    std::uint64_t endOfFileMark = UINT64_MAX;  // the first Ctrl+Z's offset, if any
};

// What the reader counted of a part that ends at `end`, reading on to there.
PartLines CountedLines(Reader& reader, std::uint64_t end) {
    reader.ReadTo(end);
    PartLines lines;
    lines.lineFeeds = reader.Counted();
    if (reader.EndOfFileMark() < end) lines.endOfFileMark = reader.EndOfFileMark();
    return lines;
}

// Each part's line feeds, up to the first Ctrl+Z in it.
std::vector<PartLines> CountParts(ByteSource& file, const std::vector<std::uint64_t>& starts,
                                  std::uint64_t progressTotal) {
    std::vector<PartLines> counted(starts.size() - 1);
    RunParts(file, counted.size(), 0, progressTotal, [&](std::size_t part, Reader& reader) {
        const std::uint64_t begin = starts[part];
        const std::uint64_t end = starts[part + 1];
        reader.Reset(end, Marking::None, begin, end);
        counted[part] = CountedLines(reader, end);
    });
    return counted;
}

// The line feeds before the end of the data, and the lines before each part up to the one
// that holds the first Ctrl+Z.
template <typename Part, typename LinesOf>
LineFeeds JoinLines(const std::vector<Part>& parts, std::uint64_t size, const LinesOf& linesOf,
                    std::vector<std::int64_t>* linesBefore) {
    LineFeeds total;
    total.dataEnd = size;
    for (const Part& part : parts) {
        const PartLines& lines = linesOf(part);
        if (linesBefore) linesBefore->push_back(total.count);
        total.count += lines.lineFeeds;
        if (lines.endOfFileMark != UINT64_MAX) {
            total.dataEnd = lines.endOfFileMark;
            total.endOfFileMark = true;
            break;
        }
    }
    return total;
}

// What a part's records have given: their count, and the sums or the search's best record.
struct Tally {
    std::int64_t count = 0;
    DigitWordSums sums;
    bool found = false;
    std::int64_t bestKey = 0;
    std::int32_t bestHeight = 0;
    std::string firstName;
    std::string surname;

    Tally() = default;
    explicit Tally(const Search* search) {
        if (search) bestKey = HeightKey(search->start);
    }
    [[gnu::always_inline]] void Take(const PlainRecord& record, const Search* search) {
        ++count;
        if (!search) {
            sums.Add(record.ageDigits, record.heightDigits);
            return;
        }
        const auto key = static_cast<std::int64_t>(DigitWordKey(record.heightDigits));
        if (search->taller ? key > bestKey : key < bestKey) {
            bestKey = key;
            bestHeight = DigitWordValue(record.heightDigits);
            firstName.assign(record.firstName);
            surname.assign(record.surname);
            found = true;
        }
    }
};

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

template <bool WithNames>
bool PlainAt(Reader& reader, std::uint64_t at, PlainRecord& record, unsigned& length) {
    return reader.At(at, Window) >= Window &&
           ReadPlainRecord<WithNames>(reader.Data(at), reader.LineFeeds(at),
                                      WithNames ? reader.Returns(at) : 0, record, length);
}

// The part's records from `at`, the start of its first, while they start before `end` and
// are laid out as the program writes them.
template <bool WithNames>
void ReadFrom(Reader& reader, std::uint64_t at, std::uint64_t end, const Search* search,
              PartRecords& out) {
    out.first = at;
    out.tally = Tally(search);
    PlainRecord record;
    unsigned length;
    while (at < end && PlainAt<WithNames>(reader, at, record, length)) {
        out.tally.Take(record, search);
        at += length;
    }
    out.stop = at;
    out.whole = at >= end;
}

// The first line that starts at or after `begin` and before `end`, with the line feeds
// before it from `begin` on; no value when none does.
std::optional<std::pair<std::uint64_t, std::int64_t>> FirstLine(Reader& reader, std::uint64_t begin,
                                                                std::uint64_t end) {
    if (begin == 0 || (reader.At(begin - 1, 1) == 1 && *reader.Data(begin - 1) == '\n')) {
        return std::make_pair(begin, std::int64_t{0});
    }
    const std::uint64_t at = reader.AfterLineFeed(begin, end);
    if (at >= end) return std::nullopt;
    return std::make_pair(at, std::int64_t{1});
}

// The second pass of a part whose first record the first pass could not guess: knowing the
// lines before the part, its first record is the first line whose number is a multiple of
// five, on the guess that every record before it had five lines.
template <bool WithNames>
void ReadPart(Reader& reader, std::uint64_t begin, std::uint64_t end, std::int64_t linesBefore,
              const Search* search, PartRecords& out) {
    const auto line = FirstLine(reader, begin, end);
    if (!line) return;
    std::uint64_t at = line->first;
    std::int64_t number = linesBefore + line->second;
    for (; number % 5 != 0 && at < end; ++number) at = reader.AfterLineFeed(at, end);
    if (at >= end) return;
    out.starts = true;
    ReadFrom<WithNames>(reader, at, end, search, out);
}

// The first pass of a part: counts its line feeds and, not yet knowing the lines before it,
// guesses its first record as the first line after an empty one at which a record laid out
// as the program writes it starts (the program's records end with an empty line). The join
// checks the guess against the lines counted before the part.
template <bool WithNames>
void GuessPart(Reader& reader, std::uint64_t begin, std::uint64_t end, const Search* search,
               PartRecords& out) {
    if (const auto line = FirstLine(reader, begin, end)) {
        // A line starts in the part; unless a guess is found, the part is read again.
        out.starts = true;
        out.first = UINT64_MAX;
        std::uint64_t at = line->first;
        std::int64_t lineFeeds = line->second;
        bool afterEmpty = reader.AfterEmptyLine(at);
        PlainRecord record;
        unsigned length;
        for (int tries = 0; tries < 16 && at < end; ++tries) {
            if (afterEmpty && PlainAt<WithNames>(reader, at, record, length)) {
                out.lineFeedsToFirst = lineFeeds;
                ReadFrom<WithNames>(reader, at, end, search, out);
                break;
            }
            const bool startsWithReturn = reader.At(at, 1) == 1 && *reader.Data(at) == '\r';
            const std::uint64_t next = reader.AfterLineFeed(at, end);
            afterEmpty = next - at == 1 || (next - at == 2 && startsWithReturn);
            at = next;
            ++lineFeeds;
        }
    }
    out.lines = CountedLines(reader, end);
}

// Adds the parts in order to `total` from `from` on, while each begins where the one before
// stopped; false at the first that does not, or that stopped short.
bool Join(std::vector<PartRecords>& parts, std::size_t from, const Search* search, Records& total,
          std::size_t& joined) {
    for (joined = from; joined < parts.size(); ++joined) {
        PartRecords& part = parts[joined];
        if (!part.starts) continue;  // no line starts in it: the next part goes on
        if (part.first != total.resumeAt) return false;
        Tally& tally = part.tally;
        total.count += tally.count;
        total.ageSum += tally.sums.Total(0);
        total.heightSum += tally.sums.Total(1);
        if (search && tally.found &&
            (search->taller ? tally.bestHeight > total.bestHeight
                            : tally.bestHeight < total.bestHeight)) {
            total.found = true;
            total.bestHeight = tally.bestHeight;
            total.firstName = std::move(tally.firstName);
            total.surname = std::move(tally.surname);
        }
        total.resumeAt = part.stop;
        if (!part.whole) {
            joined = parts.size();
            return true;
        }
    }
    return true;
}

}  // namespace

void SetPartSizeForTests(std::size_t bytes) { partSizeForTests = bytes; }

std::optional<LineFeeds> CountLineFeeds(ByteSource& file) {
    const std::uint64_t size = file.Size();
    const std::vector<std::uint64_t> starts = PartStarts(size);
    if (starts.empty()) return std::nullopt;
    return JoinLines(
        CountParts(file, starts, size), size,
        [](const PartLines& part) -> const PartLines& { return part; }, nullptr);
}

std::optional<Records> ReadRecords(ByteSource& file, const Search* search) {
    const std::uint64_t size = file.Size();
    const std::vector<std::uint64_t> starts = PartStarts(size);
    if (starts.empty()) return std::nullopt;
    const auto bounds = [&](std::size_t part, std::uint64_t dataEnd) {
        return std::make_pair(std::min(dataEnd, starts[part]), std::min(dataEnd, starts[part + 1]));
    };
    // A record that starts in a part may end in the next one, within a plain record's length.
    const auto readLimit = [](std::uint64_t end, std::uint64_t dataEnd) {
        return std::min(dataEnd, end + Window);
    };
    const Marking marking = search ? Marking::LineFeedsAndReturns : Marking::LineFeeds;
    std::vector<PartRecords> parts(starts.size() - 1);
    const auto readParts = [&](std::size_t from, std::uint64_t progressBase,
                               std::uint64_t progressTotal, const auto& read) {
        RunParts(file, parts.size() - from, progressBase, progressTotal,
                 [&](std::size_t index, Reader& reader) { read(from + index, reader); });
    };

    // The first pass: every part counts its line feeds and guesses its first record.
    readParts(0, 0, size, [&](std::size_t part, Reader& reader) {
        const auto [begin, end] = bounds(part, size);
        reader.Reset(readLimit(end, size), marking, begin, end);
        if (search) {
            GuessPart<true>(reader, begin, end, search, parts[part]);
        } else {
            GuessPart<false>(reader, begin, end, search, parts[part]);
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
    // A guess holds when its record's line number is a multiple of five.
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (parts[part].starts && (linesBefore[part] + parts[part].lineFeedsToFirst) % 5 != 0) {
            parts[part] = PartRecords{};
            parts[part].starts = true;
            parts[part].first = UINT64_MAX;  // read again below
        }
    }

    Records total;
    if (search) total.bestHeight = search->start;
    std::size_t joined = 0;
    if (Join(parts, 0, search, total, joined) || joined == parts.size()) return total;

    // The second pass, from the first part whose guess failed: knowing the lines before each
    // part, read by the line numbers.
    const std::size_t from = joined;
    readParts(from, 0, 0, [&](std::size_t part, Reader& reader) {
        const auto [begin, end] = bounds(part, dataEnd);
        PartRecords& out = parts[part];
        out = PartRecords{};
        if (begin >= end) return;
        reader.Reset(readLimit(end, dataEnd), marking);
        if (search) {
            ReadPart<true>(reader, begin, end, linesBefore[part], search, out);
        } else {
            ReadPart<false>(reader, begin, end, linesBefore[part], search, out);
        }
    });
    Join(parts, from, search, total, joined);
    return total;
}

}  // namespace ziaci::parallel
