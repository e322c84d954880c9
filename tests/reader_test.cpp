#include "pupil_file_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors.h"
#include "integer_text.h"
#include "test_support.h"

namespace ziaci {
namespace {

// Each case runs with the whole file in one read and with one byte a read, so that every
// buffer boundary falls inside a line, a line end and a number.
class ReaderTest : public ::testing::TestWithParam<std::size_t> {
protected:
    PupilFileReader& Open(const std::string& bytes) {
        reader_ = std::make_unique<PupilFileReader>(
            test::MemoryOpener(std::make_shared<std::string>(bytes), GetParam()));
        reader_->Open(QStringLiteral("memory"));
        return *reader_;
    }
    std::unique_ptr<PupilFileReader> reader_;
};

INSTANTIATE_TEST_SUITE_P(Chunks, ReaderTest, ::testing::Values(1 << 20, 1, 3));

std::int64_t CountByLines(PupilFileReader& reader) {
    std::int64_t lines = 0;
    while (!reader.AtEnd()) {
        reader.SkipLine();
        ++lines;
    }
    return lines;
}

TEST_P(ReaderTest, LineCounts) {
    struct Case {
        std::string bytes;
        std::int64_t lines;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"a", 1},
        {"a\r\n", 1},
        {"a\r\nb", 2},
        {"a\nb\n", 2},
        {"\r\n\r\n", 2},
        {"a\rb\r\n", 1},  // a lone CR ends nothing
        {"\r", 1},
        {"a\r\nb\x1A\r\nc\r\n", 2},  // Ctrl+Z ends the file
        {"\x1A"
         "a\r\n",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountByLines(Open(c.bytes)), c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(Open(c.bytes).SkipAllLines(), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_P(ReaderTest, ReadIntegerPassesOverBlanksAndLines) {
    PupilFileReader& reader = Open("\r\n\r\n  7\r\n150 cm\r\n\t-3\x01x1F\r\n$000000001");
    EXPECT_EQ(reader.ReadInteger(), 7);
    EXPECT_EQ(reader.ReadInteger(), 150);
    EXPECT_EQ(reader.ReadText(), " cm");  // the rest of the line stays unread
    EXPECT_EQ(reader.ReadInteger(), -3);
    EXPECT_EQ(reader.ReadInteger(), 31);
    EXPECT_EQ(reader.ReadInteger(), 1);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadInteger(), 0);  // at the end: 0, no error
    reader.SkipLine();
    EXPECT_TRUE(reader.AtEnd());
}

TEST_P(ReaderTest, ReadIntegerTakesAtMost32Characters) {
    PupilFileReader& reader = Open(std::string(32, '0') + "12");
    EXPECT_EQ(reader.ReadInteger(), 0);
    EXPECT_EQ(reader.ReadInteger(), 12);
}

TEST_P(ReaderTest, ReadIntegerStopsAtCtrlZ) {
    EXPECT_EQ(Open("12\x1A"
                   "34")
                  .ReadInteger(),
              12);
    EXPECT_EQ(Open("\r\n\x1A"
                   "34")
                  .ReadInteger(),
              0);
}

TEST_P(ReaderTest, ReadIntegerRefusesWhatIsNoInteger) {
    for (const char* bytes : {"12abc\r\n", "Ján\r\n", "\xE8\r\n", "2147483648", "-$10"}) {
        try {
            Open(bytes).ReadInteger();
            ADD_FAILURE() << bytes;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 106);
            EXPECT_STREQ(e.what(), "Invalid numeric input");
        }
    }
}

// Numbers are read by several paths (plain digits inline, everything else in full); all of them
// must agree with the integer text rule for every token.
TEST_P(ReaderTest, EveryTokenReadsAsItsIntegerText) {
    const char alphabet[] = {'0', '1', '5', '9', '/', ':',    '-',
                             '+', '$', 'x', 'a', 'F', '\x80', '\xFF'};
    std::uint64_t seed = 7;
    std::string file;
    std::vector<std::string> tokens;
    for (int n = 0; n < 3000; ++n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        std::string token;
        const std::size_t length = 1 + (seed >> 60) % 12;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // Mostly digits, so that many tokens are numbers.
            token += (seed >> 61) < 5 ? alphabet[(seed >> 33) % 4] : alphabet[(seed >> 33) % 14];
        }
        tokens.push_back(token);
        file += token + ((seed >> 40) % 3 == 0 ? " cm\r\n" : "\r\n");
    }
    PupilFileReader& reader = Open(file);
    for (const std::string& token : tokens) {
        const auto expected = ParseIntegerText(token);
        try {
            EXPECT_EQ(reader.ReadInteger(), expected.value_or(-999)) << token;
            EXPECT_TRUE(expected.has_value()) << token;
        } catch (const EInOutError&) {
            EXPECT_FALSE(expected.has_value()) << token;
        }
        reader.SkipLine();
    }
}

TEST_P(ReaderTest, ReadTextReturnsTheLineWithoutItsEndOrCarriageReturns) {
    PupilFileReader& reader = Open("J\xE1n Nov\xE1k \r\nab\rcd\nlast");
    EXPECT_EQ(reader.ReadText(), "J\xE1n Nov\xE1k ");
    EXPECT_EQ(reader.ReadText(), "");  // the line end is still there
    reader.SkipLine();
    EXPECT_EQ(reader.ReadText(), "abcd");
    reader.SkipLine();
    EXPECT_EQ(reader.ReadText(), "last");
    reader.SkipLine();
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadText(), "");
}

TEST_P(ReaderTest, RewindStartsAgain) {
    PupilFileReader& reader = Open("1\r\n2\r\n");
    EXPECT_EQ(reader.ReadInteger(), 1);
    reader.Rewind();
    EXPECT_EQ(reader.ReadInteger(), 1);
}

}  // namespace
}  // namespace ziaci
