#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "file/byte_source.h"
#include "system/release_flag.h"

namespace ziaci::parallel {

// The parts of a file that are not in memory, read from the disk by one thread in the file's
// order while the threads that take the parts wait for theirs. Parts read from the disk side by
// side lose the system's read-ahead of one stream: on a cold file they took about twice as long
// as one `cat` (docs/measurements). A file whose first and last parts are in memory is taken to
// be all in memory, and every part goes at once: asking the system of every part cost a tenth of
// a statistic of a file in memory. (A reading that stopped early leaves its last part out.)
// Otherwise a part in memory goes as soon as it is found so.
class ColdReading {
public:
    // Parts [first, last), part i being [starts[i], starts[i + 1]); the work of a part may read
    // `spill` bytes past its end, and those before its start.
    ColdReading(ByteSource& file, const std::vector<std::uint64_t>& starts, std::size_t first,
                std::size_t last, std::uint64_t spill);
    ColdReading(const ColdReading&) = delete;
    ColdReading& operator=(const ColdReading&) = delete;

    // Releases each part, in order, once its bytes are in memory, reading from the disk those
    // that are not; calls `advanced` after each read, which returns false or throws to stop.
    // Every part is released when this returns, by any way, so that no thread waits for ever.
    template <typename Advanced>
    void Read(const Advanced& advanced) {
        Releaser releaseAll{*this};
        if (waiting_ == last_) return;
        for (std::size_t part = first_; part < last_; ++part) {
            const std::uint64_t from = std::max(reached_, starts_[part]);
            const std::uint64_t end = starts_[part + 1];
            if (file_.InMemory(from, end - from)) {
                Reach(end);  // its spill is the next part's, found so or read next
                continue;
            }
            for (std::uint64_t at = from; at < end;) {
                const std::size_t got = ReadStep(at, end);
                if (got == 0) return;  // the file is shorter now: the parts find its end
                at += got;
                Reach(at);
                if (!advanced()) return;
            }
        }
    }

    // Waits until part `part`'s bytes are in memory, or reading them has ended.
    void WaitFor(std::size_t part) { ready_[part - first_].Wait(); }
    // Lets every part go, as when the reading is stopped before Read.
    void ReleaseAll() { ReleaseUpTo(last_); }

private:
    struct Releaser {
        ColdReading& reading;
        ~Releaser() { reading.ReleaseAll(); }
    };
    std::size_t ReadStep(std::uint64_t at, std::uint64_t end);
    // Where the bytes that part `part`'s work may read end.
    std::uint64_t ReadEnd(std::size_t part) const {
        return std::min(size_, starts_[part + 1] + spill_);
    }
    // Everything before `offset` is in memory.
    void Reach(std::uint64_t offset);
    void ReleaseUpTo(std::size_t part);

    struct FreeStep {
        void operator()(char* p) const;
    };

    ByteSource& file_;
    const std::vector<std::uint64_t>& starts_;
    const std::size_t first_;
    const std::size_t last_;
    const std::uint64_t spill_;
    const std::uint64_t size_;  // the end of the last part
    // A part's thread sleeps on its part's own flag, so that a release wakes only it: one lock
    // and condition for all was measured slower on a cold file.
    std::unique_ptr<ReleaseFlag[]> ready_;
    std::size_t waiting_;    // every part before it is released
    std::uint64_t reached_;  // everything before it is in memory
    std::unique_ptr<char, FreeStep> step_;
};

}  // namespace ziaci::parallel
