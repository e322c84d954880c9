/*
 * Checks how a line is added to a text area: each case sets up an area with a text, adds one line
 * and compares the whole text afterwards.
 */
#include "lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ziaci {
namespace {

struct AddCase {
    const char* before;
    const char* line;
    const char* after;
};

void PrintTo(const AddCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.before)) << " + "
        << ::testing::PrintToString(std::string(c.line));
}

class LinesAddTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(LinesAddTest, AppendsOneLineAndSuppliesAMissingLineEnd) {
    const AddCase& c = GetParam();
    InMemoryResults text(QString::fromUtf8(c.before));
    Lines(text).Add(QString::fromUtf8(c.line));
    EXPECT_EQ(text.Text().toStdString(), c.after);
}

// A text lacking its line end gets it before the new line, which then stays without one: "A" and
// "B" give "A\r\nB". A lone CR does not count as a line end.
INSTANTIATE_TEST_SUITE_P(Cases, LinesAddTest,
                         ::testing::Values(AddCase{"", "A", "A\r\n"}, AddCase{"", "", "\r\n"},
                                           AddCase{"A\r\n", "B", "A\r\nB\r\n"},
                                           AddCase{"A", "B", "A\r\nB"}, AddCase{"A", "", "A\r\n"},
                                           AddCase{"A\r", "B", "A\r\r\nB"}));

}  // namespace
}  // namespace ziaci
