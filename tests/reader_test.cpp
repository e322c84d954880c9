#include "reading/pupil_file_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors.h"
#include "reading/plain_digits.h"
#include "reading/plain_record.h"
#include "reading/record_scan.h"
#include "test_support.h"
#include "text/integer_text.h"

namespace ziaci {
namespace {

// Each case runs with the whole file in one read and with one byte a read, so that every
// buffer boundary falls inside a line, a line end and a number.
class ReaderTest : public ::testing::TestWithParam<std::size_t> {
protected:
    PupilFileReader& Open(const std::string& bytes, std::uint64_t offset = 0) {
        reader_.reset();
        file_ = std::make_unique<test::MemorySource>(bytes, GetParam());
        reader_ = std::make_unique<PupilFileReader>(*file_, offset);
        return *reader_;
    }
    std::unique_ptr<test::MemorySource> file_;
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

TEST_P(ReaderTest, ReadingFromAnOffsetBeginsThere) {
    PupilFileReader& reader = Open("1\r\n22\r\n333", 4);
    EXPECT_EQ(reader.ReadInteger(), 2);
    EXPECT_EQ(reader.Offset(), 5u);
    EXPECT_EQ(Open("1\r\n22\r\n333", 3).SkipAllLines(), 2);
}

// A record as read: names, age and height, or the error that stopped the reading.
struct ReadRecord {
    std::string firstName, surname;
    std::int32_t age = 0, height = 0;
    std::string error;
    bool operator==(const ReadRecord&) const = default;
};

ReadRecord Failed(const Error& e) {
    ReadRecord r;
    r.error = e.what();
    return r;
}

void PrintTo(const ReadRecord& r, std::ostream* os) {
    *os << testing::PrintToString(r.firstName) << " " << testing::PrintToString(r.surname) << " "
        << r.age << " " << r.height << " " << r.error;
}

ReadRecord ReadLineByLine(PupilFileReader& reader) {
    ReadRecord r;
    r.firstName = reader.ReadText();
    reader.SkipLine();
    r.surname = reader.ReadText();
    reader.SkipLine();
    r.age = reader.ReadInteger();
    reader.SkipLine();
    r.height = reader.ReadInteger();
    reader.SkipLine();
    reader.SkipLine();
    return r;
}

ReadRecord FromPlain(const PlainRecord& r) {
    ReadRecord read;
    read.firstName = r.firstName;
    read.surname = r.surname;
    read.age = DigitWordValue(r.ageDigits);
    read.height = DigitWordValue(r.heightDigits);
    return read;
}

// Every record by the exact line-by-line rules.
std::vector<ReadRecord> RecordsLineByLine(const std::string& bytes, std::size_t chunk) {
    test::MemorySource file(bytes, chunk);
    PupilFileReader reader(file);
    std::vector<ReadRecord> records;
    try {
        while (!reader.AtEnd()) records.push_back(ReadLineByLine(reader));
    } catch (const Error& e) {
        records.push_back(Failed(e));
    }
    return records;
}

// Every record as the statistics read them: at once where they can, else line by line.
std::vector<ReadRecord> RecordsAtOnce(const std::string& bytes, std::size_t chunk,
                                      std::size_t& atOnce) {
    test::MemorySource file(bytes, chunk);
    PupilFileReader reader(file, 0, MarkedBuffer::Marks::LineFeedsAndReturns);
    std::vector<ReadRecord> records;
    try {
        ReadRecords<true>(
            reader,
            [&](MarkedBuffer& buffer, std::uint64_t at) {
                return ReadPlainRecords<true>(buffer, at, UINT64_MAX, [&](const PlainRecord& r) {
                    records.push_back(FromPlain(r));
                    ++atOnce;
                });
            },
            [&](const ExactRecord& r) {
                records.push_back({r.firstName.text, r.surname.text, r.age, r.height, {}});
            });
    } catch (const Error& e) {
        records.push_back(Failed(e));
    }
    return records;
}

// Records of the program's own layout with names of every length up to a window's, Slovak
// letters and now and then a CR inside a name; a few laid out otherwise.
std::string GeneratedRecords(std::size_t size) {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const auto name = [&] {
        std::string text(next(24), 'a');
        for (char& c : text) c = "abcdeJKLMN\xE1\xE8\x9E\xFD"[next(14)];
        if (!text.empty() && next(12) == 0)
            text[next(static_cast<std::uint32_t>(text.size()))] = '\r';
        return text;
    };
    std::string bytes;
    while (bytes.size() < size) {
        const std::string age = std::to_string(6 + next(14));
        const std::string height = next(40) == 0 ? std::to_string(10000000 + next(89999999))
                                                 : std::to_string(100 + next(101));
        const char* end = next(30) == 0 ? "\n" : "\r\n";
        bytes += name() + end + name() + end + (next(40) == 0 ? " " : "") + age + end + height +
                 " cm" + end + end;
    }
    return bytes;
}

// The record-at-once reading and the exact reading agree on files whose sizes sweep across
// one and two buffer lengths, and on short reads that end at every offset of a 64-byte block,
// where the marks of the block last filled must not be those of the fill before.
TEST(RecordAtOnceTest, SameRecordsAsLineByLineAcrossBufferRefills) {
    constexpr std::size_t buffer = 128 * 1024;
    const std::string all = GeneratedRecords(2 * buffer + 200);
    std::size_t atOnce = 0;
    std::size_t records = 0;
    const auto compare = [&](const std::string& bytes, std::size_t chunk) {
        const std::vector<ReadRecord> exact = RecordsLineByLine(bytes, chunk);
        ASSERT_EQ(RecordsAtOnce(bytes, chunk, atOnce), exact)
            << bytes.size() << " bytes, " << chunk << " a read";
        records += exact.size();
    };
    for (std::size_t size = buffer - 64; size <= buffer + 64; size += 4) {
        compare(all.substr(0, size), 1 << 20);
    }
    for (std::size_t size = 2 * buffer - 64; size <= 2 * buffer + 64; size += 16) {
        compare(all.substr(0, size), 1 << 20);
    }
    for (std::size_t chunk = 130; chunk < 400; ++chunk) compare(all.substr(0, 20000), chunk);
    EXPECT_GT(atOnce, records / 2) << "the test no longer reaches the record-at-once reading";
}

// The records read at once from a file's start through `buffer`, and where they stopped.
std::pair<std::vector<ReadRecord>, std::uint64_t> AtOnceThrough(MarkedBuffer& buffer,
                                                                std::uint64_t size) {
    buffer.Reset(0, size, MarkedBuffer::Marks::LineFeedsAndReturns);
    std::vector<ReadRecord> records;
    const std::uint64_t stop = ReadPlainRecords<true>(
        buffer, 0, UINT64_MAX, [&](const PlainRecord& r) { records.push_back(FromPlain(r)); });
    return {records, stop};
}

// A reading thread keeps its buffer's storage from one reading to the next: what a reading of
// nothing but line ends left in it must not change the records of the next file, wherever that
// file's data ends.
TEST(RecordAtOnceTest, KeptStorageCarriesNothingOfTheReadingBefore) {
    MarkedBuffer::Storage storage;
    const auto markEverything = [&storage] {
        std::string ends;
        while (ends.size() < 300 * 1024) ends += "\r\n\n";
        test::MemorySource file(ends, 1 << 20);
        MarkedBuffer buffer(file, storage, {});
        buffer.Reset(0, ends.size(), MarkedBuffer::Marks::LineFeedsAndReturns);
        for (std::uint64_t at = 0; buffer.Hold(at, buffer.Step()) > 0; at = buffer.HeldEnd()) {
        }
    };
    std::string all;
    for (int i = 0; all.size() < 140 * 1024; ++i) {
        all += std::string(1 + i % 19, 'a') + "\r\n" + std::string(1 + i % 7, 'b') + "\r\n" +
               std::to_string(6 + i % 14) + "\r\n" + std::to_string(100 + i % 101) + " cm\r\n\r\n";
    }
    for (std::size_t size : {std::size_t{70}, std::size_t{1000}, std::size_t{128 * 1024 - 1},
                             std::size_t{128 * 1024}, std::size_t{128 * 1024 + 37}, all.size()}) {
        const std::string bytes = all.substr(0, size);
        test::MemorySource fresh(bytes, 1 << 20);
        MarkedBuffer own(fresh, {});
        const auto expected = AtOnceThrough(own, bytes.size());
        markEverything();
        test::MemorySource again(bytes, 1 << 20);
        MarkedBuffer lent(again, storage, {});
        EXPECT_EQ(AtOnceThrough(lent, bytes.size()), expected) << size << " bytes";
        EXPECT_FALSE(expected.first.empty());
    }
}

TEST_P(ReaderTest, ReadTextKeepsNoLineLongerThanAsked) {
    PupilFileReader& reader = Open("short\r\n" + std::string(100, 'x') + "\r\r\nend");
    std::string text;
    const PupilFileReader::LinePlace kept = reader.ReadText(text, 10);
    EXPECT_EQ(text, "short");
    EXPECT_EQ(kept.offset, 0u);
    EXPECT_EQ(kept.textLength, 5u);
    reader.SkipLine();
    text = "stale";
    const PupilFileReader::LinePlace passed = reader.ReadText(text, 10);
    EXPECT_EQ(text, "");
    EXPECT_EQ(passed.offset, 7u);
    EXPECT_EQ(passed.length, 102u);
    EXPECT_EQ(passed.textLength, 100u);
    std::string again;
    ASSERT_TRUE(ReadLineAgain(*file_, passed, 100, again));
    EXPECT_EQ(again, std::string(100, 'x'));
    EXPECT_FALSE(ReadLineAgain(*file_, passed, 99, again));
}

}  // namespace
}  // namespace ziaci
