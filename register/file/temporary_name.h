#pragma once

#include <string>
#include <string_view>

// A save's temporary file beside its target, by one naming on every system: ".ziaci-" and six
// letters or digits. A save holds its own from before it is written until it is closed, so one
// that nobody holds was left by a save that was killed, and the next save removes it.
namespace ziaci {

inline constexpr std::string_view TemporaryPrefix = ".ziaci-";

// A new name of that form, chosen at random.
std::string NewTemporaryName();

bool IsTemporaryName(std::string_view name);

}  // namespace ziaci
