#pragma once

#include <cstdint>

// Long file work tells how far it has got, so that a window can show it and stop it.
namespace ziaci {

class ProgressWatcher {
public:
    virtual ~ProgressWatcher() = default;
    // `done` bytes of `total`, 0 when the total is not known. May throw ECancelled, which
    // ends the work as any failure does.
    virtual void Advanced(std::uint64_t done, std::uint64_t total) = 0;
};

// While it lives, the file work of this thread reports to `watcher`.
class WatchProgress {
public:
    explicit WatchProgress(ProgressWatcher& watcher);
    WatchProgress(const WatchProgress&) = delete;
    WatchProgress& operator=(const WatchProgress&) = delete;
    ~WatchProgress();

private:
    ProgressWatcher* previous_;
};

// Tells the current watcher, if any.
void ReportProgress(std::uint64_t done, std::uint64_t total);

}  // namespace ziaci
