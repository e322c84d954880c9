/*
 * Makes random names for the temporary files of saves and recognises names of that form, both by
 * the same prefix and tag length.
 */
#include "file/temporary_name.h"

#include <cctype>
#include <cstddef>
#include <random>

namespace ziaci {
namespace {

constexpr std::size_t TagLength = 6;

}  // namespace

std::string NewTemporaryName() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::string name(TemporaryPrefix);
    for (std::size_t i = 0; i < TagLength; ++i) {
        // The array's size counts its closing zero, hence the minus one: 63 - 1 gives indexes 0 to
        // 61.
        name.push_back(letters[random() % (sizeof letters - 1)]);
    }
    return name;
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() != TemporaryPrefix.size() + TagLength ||
        name.substr(0, TemporaryPrefix.size()) != TemporaryPrefix) {
        return false;
    }
    for (const char c : name.substr(TemporaryPrefix.size())) {
        // Without the cast a negative char would be undefined for isalnum.
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace ziaci
