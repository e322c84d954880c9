#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

// An integer text's value, worked out another way than the program's parser: leading zeros
// stripped and the length of what remains checked, instead of overflow checks while adding up.
namespace ziaci::reference {

namespace detail {

inline bool All(const std::string& s, int (*test)(int)) {
    for (unsigned char c : s) {
        if (!test(c)) return false;
    }
    return true;
}

inline std::string WithoutLeadingZeros(const std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace detail

// Decimal with an optional sign, or hexadecimal after "$", "x" or "0x"; blanks in front are
// passed over. No value when the text is none of these or does not fit 32 bits.
inline std::optional<std::int32_t> IntegerValue(std::string text) {
    using detail::All;
    using detail::WithoutLeadingZeros;
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(' '));
    if (text.empty()) return std::nullopt;
    std::string hex;
    bool isHex = true;
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        hex = text.substr(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = text.substr(2);
    } else {
        isHex = false;
    }
    if (isHex) {
        if (hex.empty() || !All(hex, isxdigit)) return std::nullopt;
        hex = WithoutLeadingZeros(hex);
        if (hex.size() > 8) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    if (text.empty() || !All(text, isdigit)) return std::nullopt;
    text = WithoutLeadingZeros(text);
    if (text.size() > 10) return std::nullopt;
    const long long value = negative ? -std::stoll(text) : std::stoll(text);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace ziaci::reference
