#include "reading/one_version.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "errors.h"
#include "progress.h"

namespace ziaci {
namespace {

// The progress dialog answers the user this often while the reading waits.
constexpr std::int64_t WaitStep = 20'000'000;
// How often the file is looked at while another program writes it.
constexpr std::int64_t LookStep = 10'000'000;
// How long an empty file that holds blocks must stand still to be no cut under way.
constexpr std::int64_t HeldBlocksStill = 1'000'000'000;
// How long a file may go on changing before the statistic gives up.
constexpr std::int64_t ChangeBound = 10'000'000'000;

std::atomic<std::int64_t> changeBoundForTests{0};

std::int64_t Bound() {
    const std::int64_t forTests = changeBoundForTests.load();
    return forTests ? forTests : ChangeBound;
}

// The moment a tick after the file's newest time, from which on every change shows in its
// times; none when that moment is further ahead than two ticks, another machine's clock (a
// share's server) that no wait here matches.
std::optional<std::int64_t> SettledAt(const FileIdentity& file, std::int64_t now) {
    const std::int64_t tick = ClockTickOf(file.modified, file.changed);
    const std::int64_t settled = std::max(file.modified, file.changed) + tick;
    if (settled - now > 2 * tick) return std::nullopt;
    return settled;
}

// Waits until `settled`, when the tick of the file system's clock that holds the file's last
// change before it was opened has passed: a change within that tick may leave the file's times
// as they were, as git's "racily clean" entries tell (the kernel stamps times from a clock of
// some milliseconds' steps; FAT keeps two seconds).
void WaitUntil(std::int64_t settled, const ByteSource& file, Clock& clock) {
    for (std::int64_t now = clock.Now(); now < settled; now = clock.Now()) {
        ReportProgress(0, file.Size());
        clock.Sleep(std::min(settled - now, WaitStep));
    }
}

// True when the file's bytes, as they are now, are those that `digest` was made of: git's
// rule for an entry too close to its tick, which its contents tell.
bool HoldsTheBytesOf(ByteSource& file, const QByteArray& digest) {
    SavedDigest made;
    std::vector<char> part(std::size_t{1} << 20);
    try {
        for (std::uint64_t at = 0;;) {
            const std::size_t got = file.ReadAt(at, part.data(), part.size());
            if (got == 0) break;
            made.Add(std::string_view(part.data(), got));
            at += got;
            ReportProgress(at, std::max(at, file.Size()));
        }
    } catch (const EInOutError&) {
        return false;  // what cannot be read cannot be shown to be the same
    }
    return made.Result() == digest;
}

// True when the file at the name is empty yet still holds blocks of the disk: a cut under way
// (ext4 shows a large file's new size at once, gives back its blocks over tens of
// milliseconds, and only then moves its times), or else a file made so on purpose.
bool EmptyWithBlocksHeld(const std::optional<FileAtName>& file) {
    return file && file->identity.size == 0 && file->allocated > 0;
}

// Waits until the file at the name has stood still for a tick of its clock, so that the next
// reading meets the version another program leaves; returns how it stands then. A writer that
// cuts a file shows its new size before its new times; a size that moved while the times did
// not is a change still under way. Throws EFileChanged when the file has not settled by
// `deadline`.
std::optional<FileAtName> WaitForTheWriter(const ByteSource& changed,
                                           const std::optional<FileIdentity>& opened, Clock& clock,
                                           std::int64_t deadline) {
    std::optional<FileAtName> seen = changed.AtName();
    std::int64_t since = clock.Now();
    for (;;) {
        const std::int64_t now = clock.Now();
        const FileIdentity* const at = seen ? &seen->identity : nullptr;
        const bool underWay = at && opened && SameFile(*at, *opened) && at->size != opened->size &&
                              at->modified == opened->modified && at->changed == opened->changed;
        // A cut gives back its blocks in steps with pauses of tens of milliseconds between
        // them: an empty file that holds blocks must stand still for longer.
        const std::int64_t tick = at ? ClockTickOf(at->modified, at->changed) : FineClockTick;
        const std::int64_t still =
            EmptyWithBlocksHeld(seen) ? std::max(tick, HeldBlocksStill) : tick;
        if (!underWay && now - since >= still) return seen;
        if (now >= deadline) throw EFileChanged();
        ReportProgress(0, changed.Size());
        clock.Sleep(std::min(LookStep, deadline - now));
        std::optional<FileAtName> again = changed.AtName();
        if (again != seen) {
            seen = again;
            since = clock.Now();
        }
    }
}

}  // namespace

void SetChangeBoundForTests(std::int64_t nanoseconds) { changeBoundForTests = nanoseconds; }

void ReadOneVersion(const FileOpener& open, const QString& name, Clock& clock,
                    const SavedFile* saved, const std::function<void(ByteSource&)>& read) {
    std::optional<std::int64_t> deadline;  // from the first change seen
    std::optional<FileAtName> settled;     // as the file stood when it had stood still
    const auto waitForTheWriter = [&](const ByteSource& file,
                                      const std::optional<FileIdentity>& opened) {
        if (!deadline) deadline = clock.Now() + Bound();
        settled = WaitForTheWriter(file, opened, clock, *deadline);
    };
    for (;;) {
        const std::unique_ptr<ByteSource> file = open(name);
        const std::optional<FileIdentity> opened = file->IdentityAtOpening();
        // An empty file opened in the moment another program cuts it would give an empty
        // file's answer: one that holds blocks is first watched until it stands still.
        if (opened && opened->size == 0) {
            const std::optional<FileAtName> here = file->AtName();
            if (EmptyWithBlocksHeld(here) && here != settled) {
                waitForTheWriter(*file, opened);
                continue;
            }
        }
        // A file changed within the tick that holds the clock now: this program's own save is
        // read at once, its bytes checked after; any other file once the tick has passed.
        const std::int64_t now = clock.Now();
        const std::int64_t settled = opened ? SettledAt(*opened, now).value_or(now) : now;
        const bool checkTheBytes =
            settled > now && saved && saved->digest && saved->identity == *opened;
        if (!checkTheBytes) WaitUntil(settled, *file, clock);
        std::exception_ptr failure;
        bool changed = file->ChangedSinceOpened();  // during the wait
        if (!changed) {
            try {
                read(*file);
            } catch (const ECancelled&) {
                throw;
            } catch (const std::exception&) {
                failure = std::current_exception();
            }
            changed = file->ChangedSinceOpened();
        }
        if (!changed && checkTheBytes && !HoldsTheBytesOf(*file, *saved->digest)) {
            // Another program wrote the file in the tick of this program's save, keeping its
            // times: once that tick has passed, every later change shows, and it is read again.
            WaitUntil(settled, *file, clock);
            continue;
        }
        if (!changed) {
            if (failure) std::rethrow_exception(failure);
            return;
        }
        waitForTheWriter(*file, opened);
    }
}

}  // namespace ziaci
