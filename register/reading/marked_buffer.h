#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "file/byte_source.h"

namespace ziaci {

// How a reading goes on one thread of several: the bytes read are added to `done`, and `stop`
// stops the reading (ECancelled) before its next read. Read alone, a buffer reports its progress
// itself.
struct SharedReading {
    std::atomic<std::uint64_t>* done = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// A window on an open file's bytes, read at its offsets a step at a time, with the bytes still
// wanted carried in front of each step so that no line or record is ever cut by a refill. The data
// ends at the first Ctrl+Z: nothing at or after it is held. As asked, the line feeds and the CRs
// of the bytes held are marked, a bit a byte, at every refill: the lines of a record are then
// found by a load and a shift, not by a loop whose every step waits on the one before.
class MarkedBuffer {
public:
    enum class Marks { None, LineFeeds, LineFeedsAndReturns };

    // The marks at an offset tell of this many bytes from it at least (a word's 64 bits,
    // loaded at a byte boundary, less the up to 7 of them below the offset).
    static constexpr std::size_t MarkedAhead = 57;

    // The memory a buffer reads into and marks in, for a thread that reads again and again to
    // keep: on Windows each fresh allocation of this size came as fresh pages, which every
    // reading thread then faulted in at once, under one lock of the system's.
    class Storage {
    public:
        Storage();  // for the step in force
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        // False once the tests have set another step.
        bool Current() const;
        // Has the system give its pages now, before a reading waits on them.
        void Touch();

    private:
        friend class MarkedBuffer;
        struct FreeBytes {
            void operator()(char* p) const;
        };
        std::size_t step_;
        std::size_t frontRoom_;  // room for carried bytes in front of the step
        std::size_t size_;
        std::unique_ptr<char, FreeBytes> bytes_;
        std::unique_ptr<unsigned char[]> lineFeeds_;
        std::unique_ptr<unsigned char[]> returns_;
    };

    // With storage of its own, or in `storage`, which it uses alone while it lives.
    explicit MarkedBuffer(ByteSource& file, SharedReading shared = {});
    MarkedBuffer(ByteSource& file, Storage& storage, SharedReading shared);
    MarkedBuffer(const MarkedBuffer&) = delete;
    MarkedBuffer& operator=(const MarkedBuffer&) = delete;

    // Forgets what it held: reads from `offset` on, nothing at or after `limit`, marking as
    // asked; the line feeds of [countFrom, countTo) are counted as they are read.
    void Reset(std::uint64_t offset, std::uint64_t limit, Marks marks, std::uint64_t countFrom = 0,
               std::uint64_t countTo = 0);

    // Holds at least `want` bytes (at most a step) from `offset` on, or all there are before the
    // data ends; returns how many are held from there. Throws EInOutError when reading fails.
    std::size_t Hold(std::uint64_t offset, std::size_t want) {
        if (offset >= from_ && offset <= to_ && (to_ - offset >= want || to_ >= limit_)) {
            return static_cast<std::size_t>(to_ - offset);
        }
        return Refill(offset, want);
    }
    // The held bytes from `offset` on, and the first offset past them.
    const char* Data(std::uint64_t offset) const { return held_ + (offset - from_); }
    std::uint64_t HeldEnd() const { return to_; }
    // The marks of the bytes from a held `offset` on, bit i for byte offset + i, telling of at
    // least MarkedAhead bytes; past the data they mean nothing.
    std::uint64_t LineFeedMarks(std::uint64_t offset) const { return MarksAt(lineFeeds_, offset); }
    std::uint64_t ReturnMarks(std::uint64_t offset) const { return MarksAt(returns_, offset); }

    // The bytes held and their marks, for a loop that keeps its position in a register; valid
    // until the next Hold.
    struct View {
        const char* bytes;
        const unsigned char* lineFeeds;
        const unsigned char* returns;
        std::uint64_t offset;  // of bytes[0]
        std::size_t size;
        // The marks from bytes[at] on: see LineFeedMarks.
        static std::uint64_t MarksAt(const unsigned char* bits, std::size_t at) {
            std::uint64_t word;
            std::memcpy(&word, bits + at / 8, 8);
            return word >> (at % 8);
        }
    };
    View HeldView() const {
        return {held_, lineFeeds_, returns_, from_, static_cast<std::size_t>(to_ - from_)};
    }

    ByteSource& File() const { return file_; }
    std::size_t Step() const { return step_; }
    // Where a Ctrl+Z read so far ends the data; UINT64_MAX when none was.
    std::uint64_t EndOfFileMarkAt() const { return endOfFileMarkAt_; }
    std::int64_t LineFeedsCounted() const { return counted_; }

    // The bytes read at once; a smaller step (at least 64) makes small test files meet many
    // refills. 0 restores the default.
    static void SetStepForTests(std::size_t bytes);

private:
    MarkedBuffer(ByteSource& file, std::unique_ptr<Storage> own, Storage* lent,
                 SharedReading shared);
    [[gnu::noinline]] std::size_t Refill(std::uint64_t offset, std::size_t want);
    // Clears the bytes past the data and marks the held ones as asked; false only when the
    // marking found no Ctrl+Z among them.
    bool MarkHeld();
    // Bit i of the marks is byte held_ + i.
    std::uint64_t MarksAt(const unsigned char* bits, std::uint64_t offset) const {
        return View::MarksAt(bits, static_cast<std::size_t>(offset - from_));
    }

    ByteSource& file_;
    SharedReading shared_;
    std::uint64_t size_;  // the file's size at opening, for the progress
    std::unique_ptr<Storage> own_;
    Storage& storage_;
    const std::size_t step_;
    char* const stepAt_;  // where each step is read to, the carried bytes in front of it
    char* held_;          // the file's bytes [from_, to_) are at held_
    unsigned char* const lineFeeds_;
    unsigned char* const returns_;
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    std::uint64_t limit_ = 0;
    Marks marks_ = Marks::None;
    std::uint64_t countFrom_ = 0;
    std::uint64_t countTo_ = 0;
    std::int64_t counted_ = 0;
    std::uint64_t endOfFileMarkAt_ = UINT64_MAX;
};

}  // namespace ziaci
