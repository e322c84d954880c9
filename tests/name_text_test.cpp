#include "text/name_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ziaci {
namespace {

// A name of megabytes is checked a part at a time: a sequence across the parts' border, and a
// fault at any place of an ASCII run, tell as they tell in a short name.
TEST(NameTextTest, LongNameIsCheckedWholeAPartAtATime) {
    const std::size_t part = std::size_t{1} << 20;
    for (const std::size_t at : {part - 3, part - 2, part - 1, part, part + 5}) {
        std::string name(2 * part + 11, 'a');
        name.replace(at, 3, "\xE2\x9C\x93");  // ✓ across the border, or near it
        std::vector<std::size_t> told;
        EXPECT_TRUE(IsUtf8Name(name, [&told](std::size_t checked) { told.push_back(checked); }))
            << at;
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), name.size());
        EXPECT_GE(told.size(), 3u);
        name[at + 2] = 'a';  // the sequence cut short
        EXPECT_FALSE(IsUtf8Name(name)) << at;
    }
    for (std::size_t at = 0; at < 9; ++at) {
        std::string name = "abcdefghij";
        name[at] = '\xE8';  // č in Windows-1250: no UTF-8
        EXPECT_FALSE(IsUtf8Name(name)) << at;
        name.replace(at, 1, "\xC4\x8D");  // č in UTF-8
        EXPECT_TRUE(IsUtf8Name(name)) << at;
    }
    EXPECT_FALSE(IsUtf8Name(std::string(3 * part, 'a')));  // no multi-byte sequence: 1250
}

}  // namespace
}  // namespace ziaci
