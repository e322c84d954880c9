/*
 * Routes progress reports to the innermost watcher set on the calling thread.
 */
#include "progress.h"

namespace ziaci {
namespace {

thread_local ProgressWatcher* current = nullptr;

}  // namespace

WatchProgress::WatchProgress(ProgressWatcher& watcher) : previous_(current) { current = &watcher; }

// Scopes must end in reverse order, or an outdated watcher becomes current again.
WatchProgress::~WatchProgress() { current = previous_; }

void ReportProgress(std::uint64_t done, std::uint64_t total) {
    if (current) current->Advanced(done, total);
}

}  // namespace ziaci
