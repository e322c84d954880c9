#include "off_the_window.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "errors.h"
#include "progress.h"

namespace ziaci {
namespace {

// How often the window is served while the work runs: within the tenth of a second that a
// person takes for an answer, and seldom enough to cost the work nothing.
constexpr std::chrono::milliseconds ServeEvery{10};

// What the work's thread and the window share; whichever ends last lets it go.
struct Shared {
    std::function<void()> work;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool left = false;  // by the window, which no longer waits for it
    std::exception_ptr failure;
};

// The work's progress, for the window to show; the user's cancel, for the work to take at its
// next step.
class Relay final : public ProgressWatcher {
public:
    explicit Relay(Shared& shared) : shared_(shared) {}
    void Advanced(std::uint64_t done, std::uint64_t total) override {
        shared_.done.store(done, std::memory_order_relaxed);
        shared_.total.store(total, std::memory_order_relaxed);
        if (shared_.cancelled.load(std::memory_order_relaxed)) throw ECancelled();
    }

private:
    Shared& shared_;
};

// Runs `shared`'s work on this thread and tells its end.
void RunHere(Shared& shared, std::atomic<int>& stillRunning) {
    {
        Relay relay(shared);
        const WatchProgress watch(relay);
        try {
            shared.work();
        } catch (...) {
            shared.failure = std::current_exception();
        }
        shared.work = nullptr;  // what it held goes here, however long that takes
    }
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.finished = true;
    if (shared.left) --stillRunning;
    shared.ended.notify_all();
}

// A thread that waits for the window's next work, kept from one click to the next: starting a
// thread was a tenth of a small statistic's click. Work that a cancel left keeps its thread;
// the next work then finds none waiting and starts one of its own.
class WaitingThread {
public:
    // Runs `shared` on the waiting thread, or on a new one where none waits.
    static void Give(std::shared_ptr<Shared> shared, std::atomic<int>& stillRunning) {
        WaitingThread& waiting = Instance();
        {
            const std::lock_guard<std::mutex> lock(waiting.mutex_);
            if (waiting.waits_) {
                waiting.waits_ = false;
                waiting.next_ = std::move(shared);
                waiting.given_.notify_one();
                return;
            }
        }
        std::thread([shared = std::move(shared), &stillRunning] {
            RunHere(*shared, stillRunning);
            Instance().Serve(stillRunning);
        }).detach();
    }

    // Has a thread wait before the first work: while the window opens rather than in its first
    // click.
    static void Prepare(std::atomic<int>& stillRunning) {
        WaitingThread& waiting = Instance();
        {
            const std::lock_guard<std::mutex> lock(waiting.mutex_);
            if (waiting.prepared_) return;
            waiting.prepared_ = true;
        }
        std::thread([&stillRunning] { Instance().Serve(stillRunning); }).detach();
    }

private:
    static WaitingThread& Instance() {
        static WaitingThread* const instance = new WaitingThread;  // its thread never ends
        return *instance;
    }
    // Waits for work while no other thread does, running what it is given; else ends.
    void Serve(std::atomic<int>& stillRunning) {
        for (;;) {
            std::shared_ptr<Shared> shared;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (waits_) return;  // another thread waits already
                waits_ = true;
                given_.wait(lock, [this] { return next_ != nullptr; });
                shared = std::move(next_);
            }
            RunHere(*shared, stillRunning);
        }
    }

    std::mutex mutex_;
    std::condition_variable given_;
    bool waits_ = false;
    bool prepared_ = false;
    std::shared_ptr<Shared> next_;
};

}  // namespace

std::atomic<int> OffTheWindow::stillRunning_{0};

OffTheWindow::OffTheWindow() { WaitingThread::Prepare(stillRunning_); }

void OffTheWindow::Run(std::function<void()> work, Held held) {
    const auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    WaitingThread::Give(shared, stillRunning_);

    bool stopping = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            if (shared->ended.wait_for(lock, ServeEvery, [&] { return shared->finished; })) break;
        }
        if (!dialog_) continue;
        dialog_->Show(shared->done, shared->total);
        if (!stopping && dialog_->Cancelled()) {
            shared->cancelled = true;
            stopping = true;
            if (held == Held::Awaited) {
                dialog_->StillEnding();
                continue;
            }
        }
        // Left to the file system, which may answer in a moment or never: a reading at the
        // user's cancel, a save when the user closes the program rather than wait for it.
        if (stopping && (held == Held::Left || dialog_->CloseAsked())) {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->finished) {
                shared->left = true;
                ++stillRunning_;
            }
            throw ECancelled();
        }
    }
    if (shared->failure) std::rethrow_exception(shared->failure);
}

}  // namespace ziaci
