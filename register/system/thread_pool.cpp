/*
 * Shares one task among detached threads: Start posts a number of runs under state_, and each
 * thread in Serve takes one at a time and calls the task with the lock released, so that runs
 * overlap.
 */
#include "system/thread_pool.h"

#include <thread>

namespace ziaci {

void ThreadPool::Start(std::size_t count, const std::function<void()>& task) {
    {
        const std::lock_guard<std::mutex> lock(state_);
        Grow(count);
        task_ = &task;
        runs_ = count;
    }
    for (std::size_t i = 0; i < count; ++i) wake_.notify_one();
}

void ThreadPool::Prepare(std::size_t count) {
    const std::lock_guard<std::mutex> lock(state_);
    Grow(count);
}

void ThreadPool::Grow(std::size_t count) {
    for (; started_ < count; ++started_) std::thread([this] { Serve(); }).detach();
}

void ThreadPool::Serve() {
    onStart_();
    std::unique_lock<std::mutex> lock(state_);
    for (;;) {
        wake_.wait(lock, [this] { return runs_ > 0; });
        --runs_;
        // Bound under the lock, as a later Start may repoint task_.
        const std::function<void()>& task = *task_;
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace ziaci
