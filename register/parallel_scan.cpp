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

#include <QThread>

#include "byte_marks.h"
#include "errors.h"
#include "plain_digits.h"
#include "plain_record.h"
#include "progress.h"

namespace ziaci::parallel {
namespace {

// Parts of 1 to 4 MiB, about four a core, so that a thread that finishes early takes another.
constexpr std::uint64_t SmallestPart = std::uint64_t{1} << 20;
constexpr std::uint64_t LargestPart = std::uint64_t{4} << 20;
// Below this the threads cost more than they save (measured: see the README).
constexpr std::uint64_t DefaultSmallestSize = std::uint64_t{8} << 20;
constexpr std::size_t Step = 128 * 1024;  // bytes a thread reads at once
constexpr std::size_t Window = 64;        // a plain record's marks

std::atomic<std::size_t> partSizeForTests{0};

// The cores this process may run on (a CPU affinity mask counts).
std::size_t Cores() { return static_cast<std::size_t>(std::max(1, QThread::idealThreadCount())); }

// The size of the parts of a file of `size` bytes; 0 when threads would not gain.
std::uint64_t PartSize(std::uint64_t size) {
    if (size == 0) return 0;
    if (const std::size_t forTests = partSizeForTests.load()) return forTests;
    if (size < DefaultSmallestSize || Cores() < 2) return 0;
    return std::clamp<std::uint64_t>(size / (4 * Cores()), SmallestPart, LargestPart);
}

// A thread's window on the file: bytes from a file offset on, refilled a step at a time with
// the unread bytes kept in front, so that no record is ever cut by a refill. The steps land
// on a page boundary, where the system copies them fastest. With `marks`, the line feeds and
// CRs of the bytes held are marked a bit a byte at each refill, for the records to be read
// from those marks.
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

    // Reads nothing from `limit` on, forgets what it held, and marks or not.
    void Reset(std::uint64_t limit, bool marks) {
        limit_ = limit;
        marks_ = marks;
        from_ = to_ = 0;
        start_ = Step;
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

    // The offset after the next line feed at or after `offset`, or the limit.
    std::uint64_t AfterLineFeed(std::uint64_t offset) {
        for (;;) {
            const std::size_t n = At(offset, Step);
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
            filled += got;
            to_ += got;
            done_ += got;
        }
        if (marks_) MarkHeld();
    }
    // The blocks of the bytes held, and the one after: a record's marks may reach into it,
    // never past the data.
    void MarkHeld() {
        const std::size_t held = static_cast<std::size_t>(to_ - from_);
        for (std::size_t block = 0; block <= held / Window; ++block) {
            const char* p = base_.get() + start_ + block * Window;
            const std::uint64_t lineFeeds = Mask64(p, Mark::LineFeed);
            const std::uint64_t returns = Mask64(p, Mark::CarriageReturn);
            std::memcpy(lineFeeds_.data() + block * 8, &lineFeeds, 8);
            std::memcpy(returns_.data() + block * 8, &returns, 8);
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
    bool marks_ = false;
    std::atomic<std::uint64_t>& done_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<char, FreeBuffer> base_;
    std::vector<unsigned char> lineFeeds_;  // bit i: byte start_ + i is a line feed
    std::vector<unsigned char> returns_;
    std::uint64_t from_ = 0;  // the file's bytes [from_, to_) are at base_ + start_
    std::uint64_t to_ = 0;
    std::size_t start_ = Step;
};

// Runs `work(part, reader)` for every part on the machine's threads, each with a reader of
// its own, while this thread reports the
// progress of all of them and watches for the user's cancel, which stops every thread within
// a step. The first failure of any thread is thrown here once all have stopped.
template <typename Work>
void RunParts(ByteSource& file, std::size_t parts, std::uint64_t progressBase,
              std::uint64_t progressTotal, const Work& work) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    const std::size_t threads = std::min<std::size_t>(parts, std::max<std::size_t>(2, Cores()));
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

// Each part's line feeds, up to the first Ctrl+Z in it.
std::vector<PartLines> CountParts(ByteSource& file, std::uint64_t partSize, std::uint64_t size,
                                  std::uint64_t progressTotal) {
    std::vector<PartLines> counted(static_cast<std::size_t>((size + partSize - 1) / partSize));
    RunParts(file, counted.size(), 0, progressTotal, [&](std::size_t part, Reader& reader) {
        const std::uint64_t begin = part * partSize;
        const std::uint64_t end = std::min<std::uint64_t>(size, begin + partSize);
        reader.Reset(end, false);
        PartLines& lines = counted[part];
        for (std::uint64_t at = begin; at < end;) {
            const std::size_t n = reader.At(at, Step);
            if (n == 0) break;
            const char* data = reader.Data(at);
            if (const void* mark = std::memchr(data, EndOfFileMark, n)) {
                const auto before = static_cast<std::size_t>(static_cast<const char*>(mark) - data);
                lines.lineFeeds += ziaci::CountLineFeeds(data, before);
                lines.endOfFileMark = at + before;
                break;
            }
            lines.lineFeeds += ziaci::CountLineFeeds(data, n);
            at += n;
        }
    });
    return counted;
}

// The line feeds before the end of the data, and the lines before each part.
LineFeeds JoinLines(const std::vector<PartLines>& counted, std::uint64_t size,
                    std::vector<std::int64_t>* linesBefore) {
    LineFeeds total;
    total.dataEnd = size;
    for (const PartLines& part : counted) {
        if (linesBefore) linesBefore->push_back(total.count);
        total.count += part.lineFeeds;
        if (part.endOfFileMark != UINT64_MAX) {
            total.dataEnd = part.endOfFileMark;
            total.endOfFileMark = true;
            break;
        }
    }
    return total;
}

// What one part read of the records that start in it.
struct PartRecords {
    std::uint64_t first = 0;  // where its first record starts
    std::uint64_t stop = 0;   // the first record start it did not take
    bool whole = false;       // it took every record that starts in it
    std::int64_t count = 0;
    DigitWordSums sums;
    bool found = false;
    std::int64_t bestKey = 0;
    std::int32_t bestHeight = 0;
    std::string firstName;
    std::string surname;
};

template <bool WithNames>
void ReadPart(Reader& reader, std::uint64_t begin, std::uint64_t end, std::int64_t linesBefore,
              const Search* search, PartRecords& out) {
    // The part's first record: the first line at or after `begin` whose number is a multiple
    // of five, on the guess that every record before it had five lines.
    std::uint64_t at = begin;
    std::int64_t line = linesBefore;
    if (begin > 0 && !(reader.At(begin - 1, 1) == 1 && *reader.Data(begin - 1) == '\n')) {
        at = reader.AfterLineFeed(begin);
        ++line;
    }
    // Past the part's end if need be: a part with no record of its own says where the next
    // record starts, as the part before it does.
    for (; line % 5 != 0; ++line) at = reader.AfterLineFeed(at);
    out.first = at;
    if (search) out.bestKey = HeightKey(search->start);
    PlainRecord record;
    while (at < end) {
        if (reader.At(at, Window) < Window) break;  // the end of the data: read exactly
        unsigned length;
        if (!ReadPlainRecord<WithNames>(reader.Data(at), reader.LineFeeds(at),
                                        WithNames ? reader.Returns(at) : 0, record, length)) {
            break;
        }
        ++out.count;
        if (search) {
            const auto key = static_cast<std::int64_t>(DigitWordKey(record.heightDigits));
            if (search->taller ? key > out.bestKey : key < out.bestKey) {
                out.bestKey = key;
                out.bestHeight = DigitWordValue(record.heightDigits);
                out.firstName.assign(record.firstName);
                out.surname.assign(record.surname);
                out.found = true;
            }
        } else {
            out.sums.Add(record.ageDigits, record.heightDigits);
        }
        at += length;
    }
    out.stop = at;
    out.whole = at >= end;
}

}  // namespace

void SetPartSizeForTests(std::size_t bytes) { partSizeForTests = bytes; }

std::optional<LineFeeds> CountLineFeeds(ByteSource& file) {
    const std::uint64_t size = file.Size();
    const std::uint64_t partSize = PartSize(size);
    if (partSize == 0) return std::nullopt;
    return JoinLines(CountParts(file, partSize, size, size), size, nullptr);
}

std::optional<Records> ReadRecords(ByteSource& file, const Search* search) {
    const std::uint64_t size = file.Size();
    const std::uint64_t partSize = PartSize(size);
    if (partSize == 0) return std::nullopt;
    // Two passes over the file: the progress counts both.
    std::vector<std::int64_t> linesBefore;
    const LineFeeds lines =
        JoinLines(CountParts(file, partSize, size, 2 * size), size, &linesBefore);

    std::vector<PartRecords> read(linesBefore.size());
    RunParts(file, read.size(), size, 2 * size, [&](std::size_t part, Reader& reader) {
        const std::uint64_t begin = part * partSize;
        const std::uint64_t end = std::min<std::uint64_t>(lines.dataEnd, begin + partSize);
        if (begin >= end) {
            read[part].first = read[part].stop = begin;
            read[part].whole = true;
            return;
        }
        // A record that starts in the part may end in the next one.
        reader.Reset(lines.dataEnd, true);
        if (search) {
            ReadPart<true>(reader, begin, end, linesBefore[part], search, read[part]);
        } else {
            ReadPart<false>(reader, begin, end, linesBefore[part], search, read[part]);
        }
    });

    // Joined in order; the guess of a part's first record holds when the part before took
    // all its records and stopped right there.
    Records total;
    if (search) total.bestHeight = search->start;
    for (PartRecords& part : read) {
        if (part.first != total.resumeAt) break;
        total.count += part.count;
        total.ageSum += part.sums.Total(0);
        total.heightSum += part.sums.Total(1);
        if (search && part.found &&
            (search->taller ? part.bestHeight > total.bestHeight
                            : part.bestHeight < total.bestHeight)) {
            total.found = true;
            total.bestHeight = part.bestHeight;
            total.firstName = std::move(part.firstName);
            total.surname = std::move(part.surname);
        }
        total.resumeAt = part.stop;
        if (!part.whole) break;
    }
    return total;
}

}  // namespace ziaci::parallel
