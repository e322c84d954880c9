#include "reading/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "reading/marked_buffer.h"
#include "reading/parts_run.h"
#include "reading/plain_record.h"
#include "reading/wide_records.h"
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
template <bool WithNames>
void ReadFrom(MarkedBuffer& buffer, std::uint64_t at, std::uint64_t end, const HeightSearch* search,
              PartRecords& out) {
    out.first = at;
    out.tally = Tally(search);
    out.stop = ReadPlainRecordsInto<WithNames>(buffer, at, end, out.tally);
    out.whole = out.stop >= end;
}

// True when the record at `at` is plain.
template <bool WithNames>
bool PlainAt(MarkedBuffer& buffer, std::uint64_t at) {
    PlainRecord record;
    unsigned length;
    return buffer.Hold(at, PlainRecordBytes) >= PlainRecordBytes &&
           ReadPlainRecord<WithNames>(buffer.Data(at), buffer.LineFeedMarks(at),
                                      WithNames ? buffer.ReturnMarks(at) : 0, record, length);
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
template <bool WithNames>
void ReadPart(MarkedBuffer& buffer, std::uint64_t begin, std::uint64_t end,
              std::int64_t linesBefore, const HeightSearch* search, PartRecords& out) {
    const auto line = FirstLine(buffer, begin, end);
    if (!line) return;
    std::uint64_t at = line->first;
    std::int64_t number = linesBefore + line->second;
    for (; number % 5 != 0 && at < end; ++number) at = AfterLineFeed(buffer, at, end);
    if (at >= end) return;
    out.starts = true;
    ReadFrom<WithNames>(buffer, at, end, search, out);
}

// The first pass of a part: counts its line feeds and, not yet knowing the lines before it,
// guesses its first record as the first line after an empty one at which a plain record starts.
template <bool WithNames>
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
            if (afterEmpty && PlainAt<WithNames>(buffer, at)) {
                out.lineFeedsToFirst = lineFeeds;
                ReadFrom<WithNames>(buffer, at, end, search, out);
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

// The reading of the records in parts, pass by pass: the first guesses each part's first record
// by its layout, the lines before each part then tell which guesses hold, and the second reads
// again, by the line numbers, from the first part whose guess failed.
class RecordParts {
public:
    RecordParts(ByteSource& file, const std::vector<std::uint64_t>& starts,
                const HeightSearch* search)
        : file_(file),
          starts_(starts),
          search_(search),
          marks_(search ? MarkedBuffer::Marks::LineFeedsAndReturns
                        : MarkedBuffer::Marks::LineFeeds),
          size_(file.Size()),
          dataEnd_(size_),
          parts_(starts.size() - 1) {}

    // Every part counts its line feeds and guesses its first record.
    void GuessFirstRecords() {
        Run(0, {0, size_}, [this](std::size_t part, MarkedBuffer& buffer) {
            const auto [begin, end] = Bounds(part);
            buffer.Reset(begin, ReadLimit(end), marks_, begin, end);
            if (search_) {
                GuessPart<true>(buffer, begin, end, search_, parts_[part]);
            } else {
                GuessPart<false>(buffer, begin, end, search_, parts_[part]);
            }
        });
    }

    // The lines before each part, up to the first Ctrl+Z, which ends the data: the parts after
    // it go.
    void CountLinesBefore() {
        dataEnd_ = JoinLines(
                       parts_, size_,
                       [](const PartRecords& part) -> const PartLines& { return part.lines; },
                       &linesBefore_)
                       .dataEnd;
        parts_.resize(linesBefore_.size());
    }

    // A guess holds when its record's line number is a multiple of five; a part whose guess
    // fails is read again.
    void RefuseWrongGuesses() {
        for (std::size_t part = 0; part < parts_.size(); ++part) {
            PartRecords& read = parts_[part];
            if (read.starts && (linesBefore_[part] + read.lineFeedsToFirst) % 5 != 0) {
                read = PartRecords{};
                read.starts = true;
                read.first = UINT64_MAX;
            }
        }
    }

    // Adds the parts in order to `total` from `from` on, while each begins where the one before
    // stopped. None when they all did or one took not every record that starts in it (the rest
    // is the sequential reading's); else the first that began elsewhere.
    std::optional<std::size_t> JoinFrom(std::size_t from, RecordsInParts& total) {
        for (std::size_t index = from; index < parts_.size(); ++index) {
            PartRecords& part = parts_[index];
            if (!part.starts) continue;  // no line starts in it: the next part goes on
            if (part.first != total.resumeAt) return index;
            total.tally.Add(std::move(part.tally));
            total.resumeAt = part.stop;
            if (!part.whole) return std::nullopt;
        }
        return std::nullopt;
    }

    // Reads the parts from `from` on again, knowing the lines before each; returns how many.
    std::size_t ReadAgainFrom(std::size_t from) {
        Run(from, {}, [this](std::size_t part, MarkedBuffer& buffer) {
            const auto [begin, end] = Bounds(part);
            PartRecords& out = parts_[part];
            out = PartRecords{};
            if (begin >= end) return;
            buffer.Reset(begin, ReadLimit(end), marks_);
            if (search_) {
                ReadPart<true>(buffer, begin, end, linesBefore_[part], search_, out);
            } else {
                ReadPart<false>(buffer, begin, end, linesBefore_[part], search_, out);
            }
        });
        return parts_.size() - from;
    }

private:
    void Run(std::size_t from, ProgressShare progress, PartWork work) {
        PartsRun({file_, starts_, from, parts_.size(), PlainRecordBytes}, progress, std::move(work))
            .Run();
    }
    // A part's bounds within the data as far as it is known.
    std::pair<std::uint64_t, std::uint64_t> Bounds(std::size_t part) const {
        return {std::min(dataEnd_, starts_[part]), std::min(dataEnd_, starts_[part + 1])};
    }
    // A record that starts in a part may end in the next one, within a plain record's bytes.
    std::uint64_t ReadLimit(std::uint64_t end) const {
        return std::min(dataEnd_, end + PlainRecordBytes);
    }

    ByteSource& file_;
    const std::vector<std::uint64_t>& starts_;
    const HeightSearch* const search_;
    const MarkedBuffer::Marks marks_;
    const std::uint64_t size_;
    std::uint64_t dataEnd_;  // the size at opening, then the first Ctrl+Z, if any
    std::vector<PartRecords> parts_;
    std::vector<std::int64_t> linesBefore_;
};

}  // namespace

void StartThreads() {
    if (const std::size_t cores = UsableCores(); cores >= 2) ReadingThreads().Prepare(cores);
}

void SetPartSizeForTests(std::size_t bytes, std::size_t threads) {
    partSizeForTests = bytes;
    SetRunThreadsForTests(bytes ? threads : 0);
}

std::optional<CountedLines> CountLinesInParts(ByteSource& file) {
    const std::uint64_t size = file.Size();
    const std::vector<std::uint64_t> starts = PartStarts(size);
    if (starts.empty()) return std::nullopt;
    const std::unique_lock<std::mutex> use = ReadingThreads().TryUse();
    if (!use) return std::nullopt;
    std::vector<PartLines> counted(starts.size() - 1);
    PartsRun({file, starts, 0, counted.size(), 0}, {0, size},
             [&](std::size_t part, MarkedBuffer& buffer) {
                 const std::uint64_t begin = starts[part];
                 const std::uint64_t end = starts[part + 1];
                 buffer.Reset(begin, end, MarkedBuffer::Marks::None, begin, end);
                 counted[part] = LinesOfPart(buffer, end);
             })
        .Run();
    return JoinLines(
        counted, size, [](const PartLines& part) -> const PartLines& { return part; }, nullptr);
}

std::optional<RecordsInParts> ReadRecordsInParts(ByteSource& file, const HeightSearch* search) {
    const std::vector<std::uint64_t> starts = PartStarts(file.Size());
    if (starts.empty()) return std::nullopt;
    const std::unique_lock<std::mutex> use = ReadingThreads().TryUse();
    if (!use) return std::nullopt;
    RecordParts reading(file, starts, search);
    reading.GuessFirstRecords();
    reading.CountLinesBefore();
    reading.RefuseWrongGuesses();
    RecordsInParts total;
    total.tally = Tally(search);
    if (const std::optional<std::size_t> failed = reading.JoinFrom(0, total)) {
        total.partsReadAgain = reading.ReadAgainFrom(*failed);
        reading.JoinFrom(*failed, total);
    }
    return total;
}

}  // namespace ziaci::parallel
