/*
 * Checks the parsing of text into a 32-bit integer against two tables, one of texts that give a
 * number and one of texts that are refused. Both feed the same parameterised test, so a new rule
 * needs just another row.
 */
#include "text/integer_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ziaci {
namespace {

struct Case {
    const char* text;
    std::optional<std::int32_t> value;
};

// GoogleTest finds this through the namespace of Case, so it must stay there. PrintToString quotes
// and escapes the text, which makes the tab of "12\t" visible in a failure.
void PrintTo(const Case& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.text)) << " -> ";
    if (c.value) {
        *os << *c.value;
    } else {
        *os << "none";
    }
}

class IntegerTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(IntegerTextTest, ParsesExactlyTheIntegerTexts) {
    const Case& c = GetParam();
    // An optional without a value differs from one holding 0, so "-0" must parse to 0 and not
    // merely be refused.
    EXPECT_EQ(ParseIntegerText(c.text), c.value) << '"' << c.text << '"';
}

// Hex digits fill all 32 bits, so $FFFFFFFF is -1, while decimal stops at 2147483647. Leading
// zeros never count as overflow.
INSTANTIATE_TEST_SUITE_P(Integers, IntegerTextTest,
                         ::testing::Values(Case{"12", 12}, Case{"+12", 12}, Case{"-12", -12},
                                           Case{"012", 12}, Case{"0", 0}, Case{"-0", 0},
                                           Case{"$c", 12}, Case{"x0C", 12}, Case{"X0c", 12},
                                           Case{"0X0c", 12}, Case{"0x0C", 12}, Case{"   12", 12},
                                           Case{"2147483647", 2147483647},
                                           Case{"-2147483648", INT32_MIN}, Case{"$000000001", 1},
                                           Case{"$FFFFFFFF", -1}, Case{"$80000000", INT32_MIN},
                                           Case{"0000000000000000000012", 12}));

// Only spaces in front are allowed, no tab and nothing behind. A sign excludes a hex prefix, and
// $100000000 needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(
    NotIntegers, IntegerTextTest,
    ::testing::Values(Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"12 ", std::nullopt},
                      Case{"12\t", std::nullopt}, Case{"\t12", std::nullopt},
                      Case{"1 2", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                      Case{"$", std::nullopt}, Case{"0x", std::nullopt}, Case{"x", std::nullopt},
                      Case{"-$10", std::nullopt}, Case{"+x1", std::nullopt},
                      Case{"-0x10", std::nullopt}, Case{"12a", std::nullopt},
                      Case{"$1g", std::nullopt}, Case{"2147483648", std::nullopt},
                      Case{"-2147483649", std::nullopt}, Case{"+-1", std::nullopt},
                      Case{"$100000000", std::nullopt}, Case{"99999999999999999999", std::nullopt},
                      Case{"$$1", std::nullopt}, Case{"1.5", std::nullopt}));

}  // namespace
}  // namespace ziaci
