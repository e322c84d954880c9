/*
 * Turns text into a 32-bit integer: the prefix left after the spaces picks the hexadecimal or the
 * decimal parser, and both build the value in 64 bits and give up at the first wrong character or
 * value out of range.
 */
#include "text/integer_text.h"

namespace ziaci {
namespace {

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // Checked after each digit, so that no length of input can overflow the 64 bits; leading
        // zeros do no harm.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // The pattern keeps its bits: FFFFFFFF becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative side reaches one further: -2147483648 is taken, 2147483648 refused.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit) return std::nullopt;
    }
    // Negated in 64 bits, as 2147483648 itself does not fit the result.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

}  // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const char first = text.front();
    // A sign before the prefix leads to ParseDecimal instead, which refuses "-$10" at the "$".
    if (first == '$' || first == 'x' || first == 'X') return ParseHex(text.substr(1));
    if (first == '0' && text.size() >= 2 && (text[1] == 'x' || text[1] == 'X')) {
        return ParseHex(text.substr(2));
    }
    return ParseDecimal(text);
}

}  // namespace ziaci
