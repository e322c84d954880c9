// The integer text parser against a reference built another way: leading zeros stripped and
// the length of what remains checked, instead of overflow checks while accumulating.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "integer_text.h"

namespace {

bool All(const std::string& s, int (*test)(int)) {
    for (unsigned char c : s) {
        if (!test(c)) return false;
    }
    return true;
}

std::string WithoutLeadingZeros(const std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

std::optional<std::int32_t> Reference(std::string text) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ziaci::ParseIntegerText(text) != Reference(text)) std::abort();
    return 0;
}
