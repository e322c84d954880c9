#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ziaci {

// The text form of a 32-bit signed integer, shared by the typed age and height and by the
// numbers read from the pupil file: leading spaces (code 32 only), then either an optional sign
// and decimal digits, or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X" and taken
// as a 32-bit pattern. Nothing may follow the last digit. Returns no value for anything else.
std::optional<std::int32_t> ParseIntegerText(std::string_view text) noexcept;

}  // namespace ziaci
