// The fast reading's pieces at their own limits: digit words and their sums, the statement of a
// plain record, and the byte marks, each checked against a plain loop over the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "reading/block_marks.h"
#include "reading/byte_marks.h"
#include "reading/marked_buffer.h"
#include "reading/plain_digits.h"
#include "reading/plain_record.h"
#include "reading/tally.h"
#include "reading/wide_records.h"
#include "system/find_byte.h"
#include "test_support.h"
#include "text/pupil_text.h"

namespace ziaci {
namespace {

// Bytes with room for the 8-byte loads past their end.
std::string Padded(std::string bytes) { return bytes + std::string(16, '\0'); }

// The digit word of a number line's digits, as the fast reading takes it.
std::uint64_t WordOf(const std::string& digits) {
    const std::string bytes = Padded(digits);
    std::uint64_t word = 0;
    EXPECT_TRUE(PlainNumberLine(bytes.data(), word)) << digits;
    return word;
}

// A number line is read at once only where the exact reading would read the same number: 1 to
// 8 digits right at its start, then a blank (a space, CR or line feed ends the digits).
TEST(PlainNumberLineTest, OneToEightDigitsThenABlank) {
    struct Case {
        std::string bytes;
        std::int64_t value;  // -1: left to the exact reading
    };
    const Case cases[] = {
        {"7\n", 7},
        {"150 cm\n", 150},
        {"12\r\n", 12},
        {"00000042\n", 42},
        {"99999999\n", 99999999},
        {"12345678 cm", 12345678},
        {"123456789\n", -1},  // 9 digits are no digit word
        {"\n", -1},
        {" 150\n", -1},  // blanks first: the exact reading goes on to the next lines
        {"1a\n", -1},
        {"/\n", -1},  // just below '0'
        {":\n", -1},  // just above '9'
        {"12\xB1\n", -1},
        {"150cm\n", -1},
    };
    for (const Case& c : cases) {
        const std::string bytes = Padded(c.bytes);
        std::uint64_t word = 0;
        const bool plain = PlainNumberLine(bytes.data(), word);
        EXPECT_EQ(plain, c.value >= 0) << c.bytes;
        if (plain && c.value >= 0) {
            EXPECT_EQ(DigitWordValue(word), c.value) << c.bytes;
        }
    }
}

TEST(PlainNumberLineTest, KeysOrderAsTheValues) {
    const std::int32_t values[] = {0, 1, 9, 10, 99, 100, 150, 999, 1000, 12345678, 99999999};
    for (const std::int32_t a : values) {
        for (const std::int32_t b : values) {
            const std::uint64_t wa = WordOf(std::to_string(a)), wb = WordOf(std::to_string(b));
            EXPECT_EQ(DigitWordKey(wa) < DigitWordKey(wb), a < b) << a << " " << b;
            EXPECT_EQ(static_cast<std::int64_t>(DigitWordKey(wa)), HeightKey(a));
        }
    }
    // The searches start from heights no digit word has.
    EXPECT_LT(HeightKey(-1), static_cast<std::int64_t>(DigitWordKey(WordOf("00000000"))));
    EXPECT_GT(HeightKey(100000000), static_cast<std::int64_t>(DigitWordKey(WordOf("99999999"))));
}

// The sums carry each byte into wider lanes before it can overflow: counts of the largest
// numbers around every carry point give the exact sums.
class DigitWordSumsTest : public ::testing::TestWithParam<int> {};

TEST_P(DigitWordSumsTest, LargestNumbersSumExactly) {
    const std::uint64_t nines = WordOf("99999999"), mixed = WordOf("9090909");
    DigitWordSums sums;
    for (int i = 0; i < GetParam(); ++i) sums.Add(nines, mixed);
    EXPECT_EQ(sums.Total(0), std::int64_t{99999999} * GetParam());
    EXPECT_EQ(sums.Total(1), std::int64_t{9090909} * GetParam());
    // Totals taken halfway keep counting.
    sums.Add(nines, nines);
    EXPECT_EQ(sums.Total(0), std::int64_t{99999999} * (GetParam() + 1));
}

INSTANTIATE_TEST_SUITE_P(Counts, DigitWordSumsTest,
                         ::testing::Values(1, 27, 28, 29, 28 * 257 - 1, 28 * 257, 28 * 257 + 1,
                                           28 * 260 + 1, 28 * 300, 3 * 28 * 257 + 13),
                         [](const auto& info) { return std::to_string(info.param) + "Numbers"; });

struct RecordCase {
    const char* label;
    std::string bytes;
    bool plain;
    std::string firstName = {}, surname = {};
    std::int32_t age = 0, height = 0;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

class PlainRecordTest : public ::testing::TestWithParam<RecordCase> {};

// The record's marks as the buffer gives them: its first 64 bytes.
TEST_P(PlainRecordTest, PlainOnlyWhereTheExactReadingAgrees) {
    const RecordCase& c = GetParam();
    std::string bytes = c.bytes + std::string(PlainRecordBytes, 'x');
    bytes = Padded(bytes);
    PlainRecord record{};
    unsigned length = 0;
    const bool plain =
        ReadPlainRecord<true>(bytes.data(), Mask64(bytes.data(), Mark::LineFeed),
                              Mask64(bytes.data(), Mark::CarriageReturn), record, length);
    ASSERT_EQ(plain, c.plain);
    if (!plain) return;
    EXPECT_EQ(length, c.bytes.size());
    EXPECT_EQ(record.firstName, c.firstName);
    EXPECT_EQ(record.surname, c.surname);
    EXPECT_EQ(DigitWordValue(record.ageDigits), c.age);
    EXPECT_EQ(DigitWordValue(record.heightDigits), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlainRecordTest,
    ::testing::Values(
        RecordCase{"AsTheProgramWrites", "J\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n\r\n", true,
                   "J\xE1n", "Kov\xE1\xE8", 12, 150},
        RecordCase{"LineFeedsOnly", "A\nB\n7\n99\n\n", true, "A", "B", 7, 99},
        RecordCase{"EmptyNames", "\r\n\r\n1\r\n2 cm\r\n\r\n", true, "", "", 1, 2},
        // The fifth line is passed over, whatever it holds.
        RecordCase{"FifthLineNotEmpty", "A\r\nB\r\n1\r\n2\r\nnote\r\n", true, "A", "B", 1, 2},
        RecordCase{"EightDigits", "A\r\nB\r\n12345678\r\n99999999\r\n\r\n", true, "A", "B",
                   12345678, 99999999},
        // 64 bytes: the fifth line feed is the marks' last bit.
        RecordCase{"SixtyFourBytes",
                   std::string(42, 'a') + "\r\n" + std::string(10, 'b') + "\r\n1\r\n2\r\n\r\n",
                   true, std::string(42, 'a'), std::string(10, 'b'), 1, 2},
        RecordCase{"SixtyFiveBytes",
                   std::string(43, 'a') + "\r\n" + std::string(10, 'b') + "\r\n1\r\n2\r\n\r\n",
                   false},
        RecordCase{"CrInTheFirstName", "Jo\rzef\r\nB\r\n1\r\n2\r\n\r\n", false},
        RecordCase{"CrInTheSurname", "A\r\nMr\raz\r\n1\r\n2\r\n\r\n", false},
        RecordCase{"CrStartsTheSurname", "A\r\n\rB\r\n1\r\n2\r\n\r\n", false},
        RecordCase{"TwoCrsEndTheName", "A\r\r\nB\r\n1\r\n2\r\n\r\n", false},
        // Blanks first would carry the exact reading on to later lines.
        RecordCase{"BlankBeforeTheAge", "A\r\nB\r\n 1\r\n2\r\n\r\n", false},
        RecordCase{"EmptyAgeLine", "A\r\nB\r\n\r\n2\r\n\r\n", false},
        RecordCase{"HexHeight", "A\r\nB\r\n1\r\n$96\r\n\r\n", false},
        RecordCase{"NineDigits", "A\r\nB\r\n1\r\n123456789\r\n\r\n", false},
        RecordCase{"DigitsThenALetter", "A\r\nB\r\n1\r\n150cm\r\n\r\n", false},
        RecordCase{"FourLines", "A\r\nB\r\n1\r\n2\r\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ByteMarksTest, EveryByteMarkedAsItsKind) {
    std::string bytes(256 + 64, '\0');
    for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    for (std::size_t at = 0; at < 256; at += 64) {
        const char* p = bytes.data() + at;
        const std::uint64_t lineFeeds = Mask64(p, Mark::LineFeed);
        const std::uint64_t returns = Mask64(p, Mark::CarriageReturn);
        const std::uint64_t blanks = Mask64(p, Mark::Blank);
        for (unsigned i = 0; i < 64; ++i) {
            const auto byte = static_cast<unsigned char>(p[i]);
            EXPECT_EQ((lineFeeds >> i) & 1, byte == '\n' ? 1u : 0u) << int(byte);
            EXPECT_EQ((returns >> i) & 1, byte == '\r' ? 1u : 0u) << int(byte);
            EXPECT_EQ((blanks >> i) & 1, byte <= 32 ? 1u : 0u) << int(byte);
        }
    }
}

// Each processor's wide marks against the plain ones, on bytes where line feeds and CRs come in
// runs and next to bytes one off them ('\t', '\v', '\x0E', '\x8A'), and against the bytes
// where each stands alone at every place of a block; a target this processor lacks is skipped,
// saying so.
class MarkTargetTest : public ::testing::TestWithParam<VectorTarget> {};

TEST_P(MarkTargetTest, MarksAsThePlainWay) {
    if (!test::ThisProcessorRuns(GetParam())) {
        GTEST_SKIP() << "this processor has no " << NameOf(GetParam());
    }
    std::cout << "[ MARKS    ] " << NameOf(GetParam()) << " ran\n";
    constexpr std::size_t blocks = 64;
    std::string bytes(blocks * 64 + 64, '\0');
    const char kinds[] = {'\n', '\r', '\t', '\v', '\x0E', '\x8A', 'a', '\n', '\r', '\x0C'};
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = kinds[(state >> 16) % sizeof kinds];
    }
    for (const bool withReturns : {false, true}) {
        std::vector<unsigned char> wantFeeds(blocks * 8), wantReturns(blocks * 8);
        std::vector<unsigned char> feeds(blocks * 8, 0xAA), returns(blocks * 8, 0xAA);
        MarkBlocksOf(VectorTarget::Plain)(bytes.data(), blocks, wantFeeds.data(),
                                          withReturns ? wantReturns.data() : nullptr);
        MarkBlocksOf(GetParam())(bytes.data(), blocks, feeds.data(),
                                 withReturns ? returns.data() : nullptr);
        EXPECT_EQ(feeds, wantFeeds);
        if (withReturns) {
            EXPECT_EQ(returns, wantReturns);
        } else {
            EXPECT_EQ(returns, std::vector<unsigned char>(blocks * 8, 0xAA)) << "none asked for";
        }
    }
    // And against the bytes themselves, where each line feed and CR stands alone in its block.
    std::string lone(64 * 64 + 64, 'a');
    for (std::size_t i = 0; i < 64; ++i) {
        lone[i * 64 + i] = '\n';
        lone[i * 64 + (i + 32) % 64] = '\r';
    }
    std::vector<unsigned char> feeds(64 * 8), returns(64 * 8);
    MarkBlocksOf(GetParam())(lone.data(), 64, feeds.data(), returns.data());
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint64_t feed, ret;
        std::memcpy(&feed, feeds.data() + 8 * i, 8);
        std::memcpy(&ret, returns.data() + 8 * i, 8);
        EXPECT_EQ(feed, std::uint64_t{1} << i) << i;
        EXPECT_EQ(ret, std::uint64_t{1} << ((i + 32) % 64)) << i;
    }
}

// A wide marking that says no Ctrl+Z is among its bytes spares the buffer its own search: it
// must find one at every place of every block, and say so of bytes that hold none. (The plain
// marking does not look.)
TEST_P(MarkTargetTest, TellsWhetherACtrlZIsAmongTheBytes) {
    if (!test::ThisProcessorRuns(GetParam())) {
        GTEST_SKIP() << "this processor has no " << NameOf(GetParam());
    }
    constexpr std::size_t blocks = 3;
    std::string bytes(blocks * 64, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = "a\r\n\x19\x1B\x9A"[i % 6];
    std::vector<unsigned char> feeds(blocks * 8), returns(blocks * 8);
    const MarkBlocks mark = MarkBlocksOf(GetParam());
    if (GetParam() != VectorTarget::Plain) {
        EXPECT_FALSE(mark(bytes.data(), blocks, feeds.data(), returns.data()));
        EXPECT_FALSE(mark(bytes.data(), blocks, feeds.data(), nullptr));
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string with = bytes;
        with[at] = EndOfFileMark;
        ASSERT_TRUE(mark(with.data(), blocks, feeds.data(), at % 2 ? returns.data() : nullptr))
            << at;
    }
}

// Every length around a vector's width and around the 255 steps a byte counter takes before it
// is folded, from several alignments, in line feeds alone (a counter that overflows) and mixed
// with other bytes.
TEST_P(MarkTargetTest, CountsLineFeedsAsTheBytesHold) {
    if (!test::ThisProcessorRuns(GetParam())) {
        GTEST_SKIP() << "this processor has no " << NameOf(GetParam());
    }
    const CountLineFeedsIn count = CountLineFeedsOf(GetParam());
    std::string mixed(3 * 255 * 64 + 200, '\n');
    for (std::size_t i = 0; i < mixed.size(); i += 1 + i % 5) mixed[i] = i % 7 ? 'a' : '\r';
    for (const std::string& bytes : {std::string(mixed.size(), '\n'), mixed}) {
        for (const std::size_t at : {0u, 1u, 31u, 63u}) {
            for (const std::size_t base : {0u, 255u * 16, 255u * 32, 255u * 64, 2u * 255 * 64}) {
                for (std::size_t size = base; size < base + 130; ++size) {
                    const char* data = bytes.data() + at;
                    ASSERT_EQ(count(data, size), std::count(data, data + size, '\n'))
                        << "size " << size << " at " << at;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, MarkTargetTest,
                         ::testing::Values(VectorTarget::Plain, VectorTarget::Avx2,
                                           VectorTarget::Avx512),
                         [](const auto& info) { return test::TestNameOf(info.param); });

// Each wide record loop against the plain one: the same records taken, the same place stopped
// at and the same tally, for the averages and both searches, where records of every kind
// break its runs of eight at every place: numbers of 8 digits (left to the plain loop), digits
// then no blank, digits again after blanks, a CR inside a name, a record too long for the marks, a
// blank before the age, ties of the best height; through buffers of a few blocks and up to ends
// that cut a run of eight.
class WideRecordTest : public ::testing::TestWithParam<VectorTarget> {};

TEST_P(WideRecordTest, TakesWhatThePlainLoopTakes) {
    if (!test::ThisProcessorRuns(GetParam())) {
        GTEST_SKIP() << "this processor has no " << NameOf(GetParam());
    }
    std::string all;
    std::uint32_t state = 7;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 16;
        const std::string age = std::to_string(6 + r % 14);
        std::string height = std::to_string(100 + r % 101);
        std::string first = std::string(1 + r % 13, 'A'), surname = "B" + std::to_string(i);
        switch (r % 61) {
            case 0:
                height = "12345678";
                break;
            case 1:
                first = "Jo\rzef";
                break;
            case 2:
                first = std::string(50, 'L');
                break;
            case 3:
                height = " 150";
                break;
            case 4:
                height = "200";
                break;  // ties of the tallest
            case 5:
                height = "1";
                break;
            case 6:
                height = "150cm";  // digits then no blank
                break;
            case 7:
                height = "1  3456";  // digits after two blanks, within the 8 bytes loaded
                break;
            default:
                break;
        }
        all += first + "\r\n" + surname + "\r\n" + age + "\r\n" + height + " cm\r\n\r\n";
    }
    const HeightSearch tallest{0, true}, shortest{1000, false};
    for (const std::size_t step : {std::size_t{0}, std::size_t{4096}}) {
        MarkedBuffer::SetStepForTests(step);
        for (const std::uint64_t end : {std::uint64_t{UINT64_MAX}, std::uint64_t{40000},
                                        std::uint64_t{40001}, std::uint64_t{77777}}) {
            for (const HeightSearch* search :
                 {static_cast<const HeightSearch*>(nullptr), &tallest, &shortest}) {
                const auto read = [&](VectorTarget target) {
                    UseVectorTargetForTests(target);
                    test::MemorySource file(all, 1 << 20);
                    MarkedBuffer buffer(file);
                    buffer.Reset(0, all.size(),
                                 search ? MarkedBuffer::Marks::LineFeedsAndReturns
                                        : MarkedBuffer::Marks::LineFeeds);
                    Tally tally(search);
                    std::vector<std::uint64_t> stops;
                    for (std::uint64_t at = 0; at < std::min<std::uint64_t>(end, all.size());) {
                        const std::uint64_t stop =
                            search ? ReadPlainRecordsInto<true>(buffer, at, end, tally)
                                   : ReadPlainRecordsInto<false>(buffer, at, end, tally);
                        stops.push_back(stop);
                        // On after the record that stopped it, as the exact reading goes on.
                        at = stop;
                        for (int lines = 0; lines < 5 && at < all.size(); ++at) {
                            if (all[at] == '\n') ++lines;
                        }
                    }
                    std::string best;
                    if (tally.Found()) {
                        best = tally.Best().firstName.text + " " + tally.Best().surname.text + " " +
                               std::to_string(tally.Best().height);
                    }
                    return std::make_tuple(stops, tally.Records(), tally.AtOnce(), tally.AgeSum(),
                                           tally.HeightSum(), best);
                };
                const auto plain = read(VectorTarget::Plain);
                EXPECT_EQ(read(GetParam()), plain)
                    << (search ? search->taller ? "tallest" : "shortest" : "averages") << ", end "
                    << end << ", step " << step;
                EXPECT_GT(std::get<2>(plain), 1000) << "the test no longer reads at once";
            }
        }
    }
    MarkedBuffer::SetStepForTests(0);
    UseVectorTargetForTests(ChosenTarget());
}

INSTANTIATE_TEST_SUITE_P(Targets, WideRecordTest,
                         ::testing::Values(VectorTarget::Avx2, VectorTarget::Avx512),
                         [](const auto& info) { return test::TestNameOf(info.param); });

// The vector count keeps a byte counter a lane for up to 255 blocks of 16 bytes: runs of line
// feeds around that length and its multiples.
TEST(ByteMarksTest, LineFeedsCountedAcrossLongRuns) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
          std::size_t{255 * 16 - 1}, std::size_t{255 * 16}, std::size_t{255 * 16 + 1},
          std::size_t{256 * 16}, std::size_t{3 * 255 * 16 + 7}}) {
        const std::string all(size, '\n');
        EXPECT_EQ(CountLineFeeds(all.data(), size), static_cast<std::int64_t>(size)) << size;
        std::string some(size, 'a');
        for (std::size_t i = 0; i < size; i += 3) some[i] = '\n';
        EXPECT_EQ(CountLineFeeds(some.data(), size), std::count(some.begin(), some.end(), '\n'))
            << size;
    }
}

// The search goes (on Windows) 64 bytes, then 16, then one at a time: every place of the byte in
// runs around those steps, the first of several taken, none found past the end asked for, and a
// byte with its top bit set (a Slovak letter, signed as a char).
TEST(FindByteTest, FindsTheFirstWhereverItLies) {
    for (const char wanted : {'\n', '\x1A', '\x9A'}) {
        for (std::size_t size = 0; size <= 200; ++size) {
            std::string bytes(size + 16, '\x9B');  // a near miss around, and past the end
            bytes[size] = wanted;                  // past the end: never found
            EXPECT_EQ(FindByte(bytes.data(), size, wanted), nullptr) << size;
            for (std::size_t at = 0; at < size; ++at) {
                std::string one = bytes;
                one[at] = wanted;
                if (at + 1 < size) one[size - 1] = wanted;  // a later one, not taken
                ASSERT_EQ(FindByte(one.data(), size, wanted), one.data() + at)
                    << "size " << size << ", at " << at << ", byte " << int(wanted);
            }
        }
    }
}

}  // namespace
}  // namespace ziaci
