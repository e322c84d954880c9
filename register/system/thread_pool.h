#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ziaci {

// Threads that run one task at a time on as many of them as asked, from their first use to the
// end of the process: starting one takes as long as reading a few hundred kilobytes on some
// machines. A run wakes as many as it needs, one at a time: woken all at once, the threads that
// a run of a few took waited for each other's lock, which took a statistic of a small file
// read in parts twice as long (the statistics fuzzer's).
class ThreadPool {
public:
    // `onStart` runs first on each new thread, where it may make ready what every run needs.
    explicit ThreadPool(std::function<void()> onStart) : onStart_(std::move(onStart)) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs `task` `count` times at once, one run a thread, and returns without waiting for them;
    // the caller waits for its runs to end before `task` goes. One caller at a time: see TryUse.
    void Start(std::size_t count, const std::function<void()>& task);
    // Makes sure `count` threads wait for runs.
    void Prepare(std::size_t count);
    // Held by whoever starts runs and waits for them, so that one caller uses the threads at
    // once; none where another holds them. That one may be stuck for good (a reading held by a
    // file system that stopped answering): a caller that finds them in use does without.
    std::unique_lock<std::mutex> TryUse() { return std::unique_lock(use_, std::try_to_lock); }

private:
    void Grow(std::size_t count);
    [[noreturn]] void Serve();

    const std::function<void()> onStart_;
    std::mutex use_;
    std::mutex state_;
    std::condition_variable wake_;
    std::size_t started_ = 0;
    std::size_t runs_ = 0;  // runs of task_ not yet taken
    const std::function<void()>* task_ = nullptr;
};

}  // namespace ziaci
