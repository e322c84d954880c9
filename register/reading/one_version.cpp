#include "reading/one_version.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "errors.h"
#include "file/file_identity.h"
#include "progress.h"

namespace ziaci {
namespace {

// The progress dialog answers the user this often while the reading waits.
constexpr std::int64_t WaitStep = 20'000'000;

// Waits until the tick of the file system's clock that holds the file's last change before
// it was opened has passed: a change within that tick may leave the file's times as they were,
// as git's "racily clean" entries tell (the kernel stamps times from a clock of some
// milliseconds' steps; FAT keeps two seconds). A time further ahead than a tick is another
// machine's clock (a share's server), which no wait here matches: the reading goes on at once.
// True when it waited.
bool WaitOutTheLastChange(const ByteSource& file, Clock& clock) {
    const std::optional<ByteSource::Times> times = file.TimesAtOpening();
    if (!times) return false;
    const std::int64_t tick = ClockTickOf(times->modified, times->changed);
    const std::int64_t settled = std::max(times->modified, times->changed) + tick;
    bool waited = false;
    for (std::int64_t now = clock.Now(); now < settled && settled - now <= 2 * tick;
         now = clock.Now()) {
        ReportProgress(0, file.Size());
        clock.Sleep(std::min(settled - now, WaitStep));
        waited = true;
    }
    return waited;
}

}  // namespace

void ReadOneVersion(const FileOpener& open, const QString& name, Clock& clock,
                    const std::function<void(ByteSource&)>& read) {
    for (int attempt = 1;; ++attempt) {
        const std::unique_ptr<ByteSource> file = open(name);
        if (!WaitOutTheLastChange(*file, clock) || !file->ChangedSinceOpened()) {
            std::exception_ptr failure;
            try {
                read(*file);
            } catch (const ECancelled&) {
                throw;
            } catch (const std::exception&) {
                failure = std::current_exception();
            }
            if (!file->ChangedSinceOpened()) {
                if (failure) std::rethrow_exception(failure);
                return;
            }
        }
        if (attempt == 2) throw EFileChanged();
    }
}

}  // namespace ziaci
