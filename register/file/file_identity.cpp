#include "file/file_identity.h"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace ziaci {
namespace {

// A file system keeps whole seconds (FAT keeps even ones), or finer times taken from a clock
// that moves in ticks: the kernel's, or Windows' of about 16 ms.
constexpr std::int64_t Second = 1'000'000'000;
// Further off than this, the file system's clock is not this machine's (a share's server).
constexpr std::int64_t ClockSkew = 10 * Second;

}  // namespace

std::int64_t ClockTickOf(std::int64_t modified, std::int64_t changed) {
    return modified % Second == 0 && changed % Second == 0 ? CoarseClockTick : FineClockTick;
}

SavedFile SavedFileOf(const FileIdentity& identity, std::string_view bytes, std::int64_t now) {
    const std::int64_t age = now - std::max(identity.modified, identity.changed);
    // A change made later than one tick after the save's own times shows in them; one made
    // within it may not, so then the contents must tell.
    if (age >= ClockTickOf(identity.modified, identity.changed) && age <= ClockSkew) {
        return {identity, {}};
    }
    SavedDigest digest;
    digest.Add(bytes);
    return {identity, digest.Result()};
}

struct SavedDigest::State {
    XXH3_state_t hash;
};

SavedDigest::SavedDigest() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->hash);
}

SavedDigest::~SavedDigest() = default;

void SavedDigest::Add(std::string_view bytes) {
    XXH3_128bits_update(&state_->hash, bytes.data(), bytes.size());
}

QByteArray SavedDigest::Result() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->hash));
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

}  // namespace ziaci
