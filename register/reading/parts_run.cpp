#include "reading/parts_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "errors.h"
#include "progress.h"
#include "system/cores.h"

namespace ziaci::parallel {
namespace {

std::atomic<std::size_t> threadsForTests{0};

// The buffer memory of this thread, kept from one reading to the next: see Storage.
MarkedBuffer::Storage& ThreadStorage() {
    thread_local std::unique_ptr<MarkedBuffer::Storage> storage;
    if (!storage || !storage->Current()) storage = std::make_unique<MarkedBuffer::Storage>();
    return *storage;
}

}  // namespace

ThreadPool& ReadingThreads() {
    // Its threads never end. They take their memory while the window opens rather than in the
    // first click; a failure then is told by the first reading, which asks again.
    static ThreadPool* const threads = new ThreadPool([] {
        try {
            ThreadStorage().Touch();
        } catch (const std::bad_alloc&) {
        }
    });
    return *threads;
}

void SetRunThreadsForTests(std::size_t threads) { threadsForTests = threads; }

PartsRun::PartsRun(const Parts& parts, ProgressShare progress, PartWork work)
    : parts_(parts),
      progress_(progress),
      work_(std::move(work)),
      cold_(parts.file, parts.starts, parts.first, parts.last, parts.spill),
      threads_(std::min<std::size_t>(
          parts.last - parts.first,
          threadsForTests ? threadsForTests.load() : std::max<std::size_t>(2, UsableCores()))),
      running_(threads_) {}

void PartsRun::Run() {
    const std::function<void()> task = [this] { TakeParts(); };
    ReadingThreads().Start(threads_, task);
    // Every run has ended when this returns, by any way: `task` and what it uses go then.
    try {
        // From the start, so that a cancel already asked for stops even a short run.
        Report();
        cold_.Read([this] {
            Report();
            return !stop_;  // a thread failed: its failure is told
        });
        AwaitRuns();
    } catch (...) {
        stop_ = true;
        cold_.ReleaseAll();
        std::unique_lock<std::mutex> lock(state_);
        ended_.wait(lock, [this] { return running_ == 0; });
        throw;
    }
    if (failure_) std::rethrow_exception(failure_);
}

// A thread's run: the parts in order, each once its bytes are in memory, until none is left or
// the run stops.
void PartsRun::TakeParts() {
    std::exception_ptr failed;
    try {
        MarkedBuffer buffer(parts_.file, ThreadStorage(), {&done_, &stop_});
        for (std::size_t part; !stop_ && (part = parts_.first + next_++) < parts_.last;) {
            cold_.WaitFor(part);
            if (stop_) break;
            work_(part, buffer);
        }
    } catch (const ECancelled&) {
        // Stopped by the user or by another thread's failure, which is the one told.
    } catch (...) {
        failed = std::current_exception();
        stop_ = true;
    }
    const std::lock_guard<std::mutex> lock(state_);
    if (failed && !failure_) failure_ = failed;
    if (--running_ == 0) ended_.notify_one();
}

// Waits for every run to end, telling the progress meanwhile.
void PartsRun::AwaitRuns() {
    // Small parts end within microseconds: a short spin spares this thread a sleep and a wake,
    // each tens of microseconds on a virtual machine, where a core is to spare; on a core that
    // a reading thread needs, it was measured to slow the reading.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (threads_ < UsableCores() && running_ != 0 && std::chrono::steady_clock::now() < until) {
    }
    std::unique_lock<std::mutex> lock(state_);
    while (
        !ended_.wait_for(lock, std::chrono::milliseconds(10), [this] { return running_ == 0; })) {
        lock.unlock();
        Report();
        lock.lock();
    }
}

void PartsRun::Report() { ReportProgress(progress_.base + done_, progress_.total); }

}  // namespace ziaci::parallel
