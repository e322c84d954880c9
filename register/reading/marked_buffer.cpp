#include "reading/marked_buffer.h"

#include <algorithm>
#include <new>

#include "errors.h"
#include "progress.h"
#include "reading/block_marks.h"
#include "system/find_byte.h"
#include "text/pupil_text.h"

namespace ziaci {
namespace {

// 128 KiB: large enough that a read's cost is its copy, small enough to stay in the cache.
constexpr std::size_t DefaultStep = 128 * 1024;
constexpr std::size_t Block = 64;  // bytes marked in one word
// The system copies into a page-aligned buffer several times faster than into one a few bytes
// past a page boundary, where a plain allocation of this size lands.
constexpr std::size_t Page = 4096;

std::atomic<std::size_t> stepForTests{0};

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void MarkedBuffer::SetStepForTests(std::size_t bytes) {
    stepForTests = bytes ? std::max(bytes, Block) : 0;
}

void MarkedBuffer::Storage::FreeBytes::operator()(char* p) const {
    ::operator delete (p, std::align_val_t{Page});
}

MarkedBuffer::Storage::Storage()
    : step_(stepForTests.load() ? stepForTests.load() : DefaultStep),
      frontRoom_(RoundUp(step_, Page)) {
    // The carried bytes, the step, and a block after the data whose bytes are read, never used.
    size_ = RoundUp(frontRoom_ + step_ + Block + 8, Page);
    // Left as the system gives it (unless touched): only what is read is touched, and the bytes
    // read past the data are cleared at each refill.
    bytes_.reset(static_cast<char*>(::operator new (size_, std::align_val_t{Page})));
    // A bit a byte of the carried bytes and the step, the block after them, and a word to load.
    const std::size_t bits = (frontRoom_ + step_) / 8 + 3 * 8;
    lineFeeds_ = std::make_unique<unsigned char[]>(bits);
    returns_ = std::make_unique<unsigned char[]>(bits);
}

void MarkedBuffer::Storage::Touch() { std::memset(bytes_.get(), 0, size_); }

bool MarkedBuffer::Storage::Current() const {
    return step_ == (stepForTests.load() ? stepForTests.load() : DefaultStep);
}

MarkedBuffer::MarkedBuffer(ByteSource& file, SharedReading shared)
    : MarkedBuffer(file, std::make_unique<Storage>(), nullptr, shared) {}

MarkedBuffer::MarkedBuffer(ByteSource& file, Storage& storage, SharedReading shared)
    : MarkedBuffer(file, nullptr, &storage, shared) {}

MarkedBuffer::MarkedBuffer(ByteSource& file, std::unique_ptr<Storage> own, Storage* lent,
                           SharedReading shared)
    : file_(file),
      shared_(shared),
      size_(file.Size()),
      own_(std::move(own)),
      storage_(own_ ? *own_ : *lent),
      step_(storage_.step_),
      stepAt_(storage_.bytes_.get() + storage_.frontRoom_),
      held_(stepAt_),
      lineFeeds_(storage_.lineFeeds_.get()),
      returns_(storage_.returns_.get()) {}

void MarkedBuffer::Reset(std::uint64_t offset, std::uint64_t limit, Marks marks,
                         std::uint64_t countFrom, std::uint64_t countTo) {
    from_ = to_ = offset;
    held_ = stepAt_;
    limit_ = limit;
    marks_ = marks;
    countFrom_ = countFrom;
    countTo_ = countTo;
    counted_ = 0;
    endOfFileMarkAt_ = UINT64_MAX;
}

std::size_t MarkedBuffer::Refill(std::uint64_t offset, std::size_t want) {
    if (offset < from_ || offset > to_) {
        from_ = to_ = offset;  // elsewhere in the file: nothing held is wanted
    }
    want = std::min(want, step_);
    const auto carried = static_cast<std::size_t>(to_ - offset);
    std::memmove(stepAt_ - carried, Data(offset), carried);
    held_ = stepAt_ - carried;
    from_ = offset;
    const std::uint64_t freshFrom = to_;
    std::size_t filled = 0;
    while (carried + filled < want && to_ < limit_ && filled < step_) {
        if (shared_.stop && shared_.stop->load(std::memory_order_relaxed)) throw ECancelled();
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(step_ - filled, limit_ - to_));
        const std::size_t got = file_.ReadAt(to_, stepAt_ + filled, room);
        if (got == 0) {
            limit_ = to_;  // the end of the file, as it is now
            break;
        }
        filled += got;
        to_ += got;
        if (shared_.done) {
            *shared_.done += got;
        } else {
            ReportProgress(to_, to_ <= size_ ? size_ : 0);  // past the size at opening: unknown
        }
    }
    // The bytes read, marked where asked, and looked at for a Ctrl+Z by the marks' own pass
    // where they can tell that none is there; the data ends at the first.
    const bool mayEnd = MarkHeld();
    const auto fresh = static_cast<std::size_t>(to_ - freshFrom);
    if (const char* mark = mayEnd ? FindByte(Data(freshFrom), fresh, EndOfFileMark) : nullptr) {
        endOfFileMarkAt_ = freshFrom + static_cast<std::size_t>(mark - Data(freshFrom));
        to_ = limit_ = endOfFileMarkAt_;
        MarkHeld();  // again: the bytes from the Ctrl+Z on are none
    }
    const std::uint64_t countFrom = std::max(countFrom_, freshFrom);
    const std::uint64_t countTo = std::min(countTo_, to_);
    if (countFrom < countTo) {
        counted_ +=
            CountLineFeedsInUse()(Data(countFrom), static_cast<std::size_t>(countTo - countFrom));
    }
    return static_cast<std::size_t>(to_ - offset);
}

bool MarkedBuffer::MarkHeld() {
    // The marks of the last block and the digits of a record's lines read a little past the
    // data; those bytes never count, but are never left unset.
    std::memset(held_ + (to_ - from_), 0, Block + 8);
    if (marks_ == Marks::None) return true;
    // The block that holds the end of the data too: the marks of an offset reach into it.
    const auto held = static_cast<std::size_t>(to_ - from_);
    return MarkBlocksInUse()(held_, held / Block + 1, lineFeeds_,
                             marks_ == Marks::LineFeedsAndReturns ? returns_ : nullptr);
}

}  // namespace ziaci
