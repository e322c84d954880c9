#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "file/byte_source.h"
#include "reading/cold_reading.h"
#include "reading/marked_buffer.h"
#include "system/thread_pool.h"

// How a reading in parts runs on the machine's threads: who takes which part, what the disk
// is asked for meanwhile, the progress, the user's cancel and the first failure. What a part
// is read for is the caller's.
namespace ziaci::parallel {

// The threads of the reading in parts, each with its buffer memory ready.
ThreadPool& ReadingThreads();

// For tests: runs on `threads` threads (0: one a core, at least two).
void SetRunThreadsForTests(std::size_t threads);

// Which parts a run reads: parts [first, last) of the file cut at `starts`, part i being
// [starts[i], starts[i + 1]); the work of a part may read `spill` bytes past its end.
struct Parts {
    ByteSource& file;
    const std::vector<std::uint64_t>& starts;
    std::size_t first;
    std::size_t last;
    std::uint64_t spill;
};

// How a run tells its progress: its bytes read after `base` of `total` (0 when not known).
struct ProgressShare {
    std::uint64_t base = 0;
    std::uint64_t total = 0;
};

// What a run does with one part, in a buffer of the thread that takes it.
using PartWork = std::function<void(std::size_t part, MarkedBuffer& buffer)>;

// A run of `work` over parts on the reading's threads, by a caller that holds them (TryUse),
// each with a buffer of its own, while this thread reads from the disk what of them is not in
// memory (see ColdReading), tells the progress of all of them and watches for the user's
// cancel, which stops every thread before its next read. The first failure of any thread is
// thrown here once all have stopped. (This thread taking parts too was measured slower on 2
// and 4 cores: the system often put a new thread on this one's core for many milliseconds.)
class PartsRun {
public:
    PartsRun(const Parts& parts, ProgressShare progress, PartWork work);
    void Run();

private:
    void TakeParts();
    void AwaitRuns();
    void Report();

    const Parts parts_;
    const ProgressShare progress_;
    const PartWork work_;
    ColdReading cold_;
    const std::size_t threads_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> next_{0};
    std::mutex state_;
    std::condition_variable ended_;
    std::atomic<std::size_t> running_;  // changed under `state_`
    std::exception_ptr failure_;
};

}  // namespace ziaci::parallel
