#include "pupil_register.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <ostream>

#include "errors.h"
#include "progress.h"
#include "reference_reading.h"
#include "test_support.h"
#include "text/windows1250.h"

namespace ziaci {
namespace {

// The statistics read a file held in memory; additions write real files in a temporary folder.
class RegisterTest : public ::testing::Test {
protected:
    RegisterTest()
        : file_(std::make_shared<std::string>()), register_(area_, test::MemoryOpener(file_)) {}

    // Gives the register its file name as the first addition of a run would.
    void UseFile(const std::string& bytes) {
        *file_ = bytes;
        try {
            register_.AddPupil({"", "", "not a number", "1"}, QStringLiteral("memory"));
        } catch (const EConvertError&) {
        }
    }
    // What the last operation appended.
    std::string Appended(const std::function<void()>& operation) {
        const std::string before = area_.Text().toStdString();
        operation();
        return area_.Text().toStdString().substr(before.size());
    }
    std::string Path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    QString Name(const char* name) const { return QString::fromStdString(Path(name)); }

    std::shared_ptr<std::string> file_;
    InMemoryResults area_;
    PupilRegister register_;
    QTemporaryDir dir_;
};

std::string Record(const std::string& first, const std::string& surname, const std::string& age,
                   const std::string& height) {
    return first + "\r\n" + surname + "\r\n" + age + "\r\n" + height + " cm\r\n\r\n";
}

TEST_F(RegisterTest, AddingTwoPupilsSavesTenLines) {
    register_.AddPupil({"Ján", "Kováč", "12", "150"}, Name("ziaci.txt"));
    register_.AddPupil({"", "", " 11", " 140"}, Name("ziaci.txt"));
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")),
              "J\xE1n\r\nKov\xE1\xE8\r\n12\r\n150 cm\r\n\r\n\r\n\r\n 11\r\n 140 cm\r\n\r\n");
    EXPECT_EQ(register_.PupilFileName(), Name("ziaci.txt"));
    EXPECT_FALSE(register_.LastAdditionUnsaved());
}

TEST_F(RegisterTest, AddingChecksAgeThenHeightThenNames) {
    struct Case {
        TypedPupil pupil;
        const char* message;
    };
    const Case cases[] = {
        {{"A", "B", "abc", "x"}, "'abc' is not a valid integer value"},
        {{"A", "B", "", "150"}, "'' is not a valid integer value"},
        {{"A", "B", "12 ", "150"}, "'12 ' is not a valid integer value"},
        {{"A", "B", "１２", "150"}, "'１２' is not a valid integer value"},
        {{"A", "B", "12", "150cm"}, "'150cm' is not a valid integer value"},
        {{"Jan✓", "Ōno", "12", "150"}, "'Jan✓' cannot be stored in the pupil file"},
        {{"Jan", "Ōno", "12", "150"}, "'Ōno' cannot be stored in the pupil file"},
        {{"Jan\nNovak", "B", "12", "150"}, "'Jan\nNovak' cannot be stored in the pupil file"},
        {{"Jan", "No\x1A", "12", "150"}, "'No\x1A' cannot be stored in the pupil file"},
    };
    for (const Case& c : cases) {
        try {
            register_.AddPupil(c.pupil, Name("new.txt"));
            ADD_FAILURE() << c.message;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(register_.PupilFileName(), Name("new.txt"));  // set before any check
    }
    EXPECT_TRUE(area_.Text().isEmpty());
    EXPECT_FALSE(QFile::exists(Name("new.txt")));
}

// A folder is no file to replace: the save fails on its own, with no question first.
TEST_F(RegisterTest, FolderAtTheNameIsNotAskedAbout) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("trieda"));
    int asked = 0;
    EXPECT_THROW(register_.AddPupil({"A", "B", "12", "150"}, Name("trieda"),
                                    [&asked] {
                                        ++asked;
                                        return true;
                                    }),
                 EFCreateError);
    EXPECT_EQ(asked, 0);
}

// Another program changes the file while the question is up: the answer was about the file as
// it was, so the question comes again about the file as it is now.
TEST_F(RegisterTest, FileChangedWhileTheQuestionIsUpIsAskedAboutAgain) {
    test::WriteBytes(Path("ziaci.txt"), "another class\r\n");
    int asked = 0;
    const bool added = register_.AddPupil({"A", "B", "12", "150"}, Name("ziaci.txt"), [&] {
        if (++asked == 1) test::WriteBytes(Path("ziaci.txt"), "another class, changed\r\n");
        return asked == 1;  // "Áno", then "Nie" once the new contents are named
    });
    EXPECT_FALSE(added);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "another class, changed\r\n");
}

// A whole path longer than a reader takes (259 characters) saves; the file it saved is known
// as its own by the save's own look at the path, so the next addition asks nothing.
TEST_F(RegisterTest, LongPathSavedIsNotAskedAboutAgain) {
    QString folder = dir_.path();
    while (folder.size() < 300) folder += QStringLiteral("/Dokumenty žiakov 6.B");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/ziaci.txt");
    int asked = 0;
    const auto consent = [&asked] { return ++asked > 0; };
    register_.AddPupil({"Ján", "Kováč", "12", "150"}, name, consent);
    register_.AddPupil({"Eva", "Nová", "11", "140"}, name, consent);
    EXPECT_EQ(asked, 0);
    QFile saved(name);  // Qt reads a path beyond 259 characters; the C++ streams do not
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(),
              Record("J\xE1n", "Kov\xE1\xE8", "12", "150") + Record("Eva", "Nov\xE1", "11", "140"));
}

TEST_F(RegisterTest, FailedSaveKeepsTheLinesInTheArea) {
    EXPECT_THROW(register_.AddPupil({"A", "B", "300", "-5"}, Name("missing/ziaci.txt")),
                 EFCreateError);
    EXPECT_EQ(area_.Text().toStdString(), Record("A", "B", "300", "-5"));
    EXPECT_TRUE(register_.LastAdditionUnsaved());
    register_.AddPupil({"C", "D", "$0C", "0"}, Name("ziaci.txt"));
    EXPECT_FALSE(register_.LastAdditionUnsaved());
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")),
              Record("A", "B", "300", "-5") + Record("C", "D", "$0C", "0"));
}

// Every failed save keeps the record in the area, whichever way it fails: where no save may go,
// and where the area holds what the file cannot, over a new file and over one the question
// would be about (the question is skipped, the save being sure to fail).
struct FailedSaveCase {
    const char* label;
    const char* area;  // before the addition
    const char* name;
    bool existing;
    const char* message;
};

void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.label; }

class FailedSaveTest : public ::testing::TestWithParam<FailedSaveCase> {
protected:
    QTemporaryDir dir_;
};

TEST_P(FailedSaveTest, KeepsTheRecordAndAsksNothing) {
    const FailedSaveCase& c = GetParam();
    const std::string path = dir_.path().toStdString() + "/" + c.name;
    if (c.existing) test::WriteBytes(path, Record("X", "Y", "10", "130"));
    InMemoryResults area(QString::fromUtf8(c.area));
    PupilRegister reg(area);
    int asked = 0;
    try {
        reg.AddPupil({"A", "B", "12", "150"}, QString::fromStdString(path), [&asked] {
            ++asked;
            return true;
        });
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        std::string message = c.message;
        if (message == "Cannot create file") message += " " + path;
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(area.Text().toStdString(), c.area + Record("A", "B", "12", "150"));
    EXPECT_TRUE(reg.LastAdditionUnsaved());
    if (c.existing) {
        EXPECT_EQ(test::ReadBytes(path), Record("X", "Y", "10", "130"));
    }
}

const char* const NotStorable =
    "The results area holds text that cannot be stored in the pupil file";

INSTANTIATE_TEST_SUITE_P(
    Paths, FailedSaveTest,
    ::testing::Values(
        FailedSaveCase{"MissingFolder", "", "missing/ziaci.txt", false, "Cannot create file"},
        FailedSaveCase{"AreaNotStorableNewFile", "Bjørn\r\n✓\r\n", "new.txt", false, NotStorable},
        FailedSaveCase{"AreaNotStorableOverAnotherFile", "Bjørn\r\n✓\r\n", "other.txt", true,
                       NotStorable}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegisterTest, FailedStatisticLeavesNoReaderOpenToBlockTheNextSave) {
    PupilRegister onDisk(area_, OpenPupilFile, Name("ziaci.txt"));
    test::WriteBytes(Path("ziaci.txt"), Record("A", "B", "x", "150"));
    EXPECT_THROW(onDisk.FindShortest(), EInOutError);
    EXPECT_THROW(onDisk.AverageAgeAndHeight(), EInOutError);
    onDisk.AddPupil({"C", "D", "1", "2"}, Name("ziaci.txt"));  // a reader left open would lock it
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), Record("C", "D", "1", "2"));
}

TEST_F(RegisterTest, StatisticsBeforeAnyAdditionFailWithoutWaiting) {
    PupilRegister fresh(area_);
    EXPECT_THROW(fresh.CountPupils(), EInOutError);
    EXPECT_THROW(fresh.AverageAgeAndHeight(), EInOutError);
    EXPECT_THROW(fresh.FindTallest(), EInOutError);
    EXPECT_TRUE(area_.Text().isEmpty());
}

const std::string TwoPupils = Record("A", "B", "12", "150") + Record("C", "D", "11", "140");

struct StatisticCase {
    const char* label;
    std::string file;
    std::string appended;  // UTF-8, as the area shows it
};

void PrintTo(const StatisticCase& c, std::ostream* os) { *os << c.label; }

std::string CaseName(const ::testing::TestParamInfo<StatisticCase>& info) {
    return info.param.label;
}

class CountTest : public RegisterTest, public ::testing::WithParamInterface<StatisticCase> {};

TEST_P(CountTest, AppendsLinesDividedByFive) {
    UseFile(GetParam().file);
    EXPECT_EQ(Appended([&] { register_.CountPupils(); }), GetParam().appended);
}

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

std::string Count(int n) { return "Počet žiakov... " + std::to_string(n) + "\r\n\r\n"; }

INSTANTIATE_TEST_SUITE_P(
    Files, CountTest,
    ::testing::Values(
        StatisticCase{"Empty", "", Count(0)}, StatisticCase{"TwoRecords", TwoPupils, Count(2)},
        StatisticCase{"FinalLineEndRemoved", TwoPupils.substr(0, TwoPupils.size() - 2), Count(1)},
        StatisticCase{"LastLineUnterminated", "a\r\nb\r\n1\r\n2 cm\r\nx", Count(1)},
        StatisticCase{"NineLines", std::string(9, '\n'), Count(1)},
        StatisticCase{"FourteenLines", std::string(14, '\n'), Count(2)},
        StatisticCase{"LineFeedsOnly", "a\nb\n1\n2 cm\n\n", Count(1)},
        StatisticCase{"CtrlZHalfway", TwoPupils.substr(0, 25) + "\x1A" + TwoPupils, Count(1)},
        // A line feed in the same byte of 300 blocks of 16 bytes in a row: more than a byte
        // counter holds.
        StatisticCase{"LineFeedsInOneLaneOfManyBlocks", Repeated("fifteen letters\n", 300),
                      Count(60)}),
    CaseName);

class AverageTest : public RegisterTest, public ::testing::WithParamInterface<StatisticCase> {};

TEST_P(AverageTest, AppendsTheTruncatedAverages) {
    UseFile(GetParam().file);
    EXPECT_EQ(Appended([&] { register_.AverageAgeAndHeight(); }), GetParam().appended);
}

std::string Averages(long age, long height) {
    return "Priemerný vek... " + std::to_string(age) + "\r\n\r\nPriemerná výška... " +
           std::to_string(height) + " cm\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, AverageTest,
    ::testing::Values(
        StatisticCase{"TwoPupils", TwoPupils, Averages(11, 145)},
        StatisticCase{"Truncated", Record("A", "B", "10", "140") + Record("C", "D", "11", "151"),
                      Averages(10, 145)},
        StatisticCase{"Negative", Record("A", "B", "-3", "-5") + Record("C", "D", "0", "0"),
                      Averages(-1, -2)},
        StatisticCase{"HexAndLeadingSpace", Record("A", "B", "$0C", " 0150"), Averages(12, 150)},
        StatisticCase{"ExtraEmptyLineIsAPupilOfZero", TwoPupils + "\r\n", Averages(7, 96)},
        StatisticCase{"LastRecordCutShort", TwoPupils + "E\r\nF\r\n13", Averages(12, 96)},
        // Sums are exact: no wrap-around past 32 bits.
        StatisticCase{"HugeValues",
                      Record("A", "B", "2000000000", "2147483647") +
                          Record("C", "D", "2000000000", "2147483647"),
                      Averages(2000000000, 2147483647)},
        StatisticCase{"LineFeedsOnly", "A\nB\n12\n150 cm\n\nC\nD\n11\n140 cm\n\n",
                      Averages(11, 145)},
        // Nines in every digit of many records read at once: the digit sums must be carried
        // before a byte overflows.
        StatisticCase{"ManyNinesReadAtOnce", Repeated(Record("A", "B", "99", "99999999"), 60),
                      Averages(99, 99999999)}),
    CaseName);

struct ErrorCase {
    const char* label;
    std::string file;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class AverageErrorTest : public RegisterTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AverageErrorTest, AppendsNothing) {
    UseFile(GetParam().file);
    try {
        register_.AverageAgeAndHeight();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), GetParam().message);
    }
    EXPECT_TRUE(area_.Text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, AverageErrorTest,
                         ::testing::Values(ErrorCase{"Empty", "", "Division by zero"},
                                           ErrorCase{"OnlyCtrlZ", "\x1A", "Division by zero"},
                                           ErrorCase{"CountSavedBetweenRecords",
                                                     Record("A", "B", "12", "150") +
                                                         "Po\xE8"
                                                         "et \x9E"
                                                         "iakov... 1\r\n\r\n" +
                                                         Record("C", "D", "11", "140"),
                                                     "Invalid numeric input"},
                                           ErrorCase{"AgeWithLetters",
                                                     Record("A", "B", "12abc", "150"),
                                                     "Invalid numeric input"}),
                         [](const auto& info) { return std::string(info.param.label); });

class SearchTest : public RegisterTest {};

const std::string ThreePupils =
    Record("A", "B", "10", "150") + Record("C", "D", "11", "162") + Record("E", "F", "12", "162");

TEST_F(SearchTest, EarliestOfEqualHeightsWins) {
    UseFile(ThreePupils);
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }), "Maximálna výška: C D 162 cm\r\n\r\n");
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }), "Minimálna výška: A B 150 cm\r\n\r\n");
}

TEST_F(SearchTest, ReportsNamesAsStoredAndTheHeightAsANumber) {
    UseFile(Record(" J\xE1n ", "Kov\xE1\xE8", "12", "0150") + Record("", "", "1", "999"));
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }), "Maximálna výška:   999 cm\r\n\r\n");
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }),
              "Minimálna výška:  Ján  Kováč 150 cm\r\n\r\n");
}

// Names longer than a search holds while it reads are read again from the open file when
// their pupil is reported, CRs left out as in any name.
TEST_F(SearchTest, LongNamesAreReportedWhole) {
    const std::string longFirst = std::string(70000, 'a') + "\r" + std::string(70000, 'b');
    const std::string longSurname(200000, 'c');
    UseFile(Record(longFirst, "Short", "12", "150") + Record("Eva", longSurname, "11", "140") +
            Record(std::string(300000, 'x'), "Passed over", "13", "145"));
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }),
              "Maximálna výška: " + std::string(70000, 'a') + std::string(70000, 'b') +
                  " Short 150 cm\r\n\r\n");
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }),
              "Minimálna výška: Eva " + longSurname + " 140 cm\r\n\r\n");
}

TEST_F(SearchTest, NoQualifyingRecordAppendsOnlyTheEmptyLine) {
    UseFile("");
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }), "\r\n");
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }), "\r\n");
    UseFile(Record("A", "B", "1", "1000") + Record("C", "D", "1", "1200"));
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }), "\r\n");
}

TEST_F(SearchTest, NeverReportsThePupilOfAnEarlierSearch) {
    UseFile(Record("A", "B", "1", "150") + Record("C", "D", "1", "120"));
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }), "Minimálna výška: C D 120 cm\r\n\r\n");
    // Every height 0 or below: no record beats the start, though an earlier search found #2.
    UseFile(Record("A", "B", "1", "0") + Record("C", "D", "1", "-5"));
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }), "\r\n");
}

TEST_F(SearchTest, ReadErrorStopsBeforeTheEmptyLine) {
    UseFile(Record("A", "B", "1", "150") + Record("C", "D", "x", "150"));
    EXPECT_THROW(register_.FindTallest(), EInOutError);
    EXPECT_TRUE(area_.Text().isEmpty());
}

// Records after the first, with a window's bytes after them, are read at once: they must give
// what line-by-line reading gives.
TEST_F(SearchTest, RecordsReadAtOnceGiveTheExactAnswer) {
    const std::string after = Repeated(Record("E", "F", "1", "120"), 8);
    const struct {
        std::string file;
        std::string tallest;
    } cases[] = {
        // The best of the first record, read line by line, is what later records must beat.
        {Record("A", "B", "1", "150") + Record("C", "D", "1", "140") + after,
         "Maximálna výška: A B 150 cm\r\n\r\n"},
        {Record("A", "B", "1", "100") + Record("Jo\rzef", "D", "1", "190") + after,
         "Maximálna výška: Jozef D 190 cm\r\n\r\n"},
        {Record("A", "B", "1", "100") + Record("C", "Mr\raz", "1", "190") + after,
         "Maximálna výška: C Mraz 190 cm\r\n\r\n"},
    };
    for (const auto& c : cases) {
        UseFile(c.file);
        EXPECT_EQ(Appended([&] { register_.FindTallest(); }), c.tallest);
    }
}

// Names as an editor's UTF-8 list or the program's own Windows-1250 list holds them. Each file is
// followed by plain records, so that a pupil of a case may also be found read at once.
struct NameCase {
    const char* label;
    std::string file;
    std::string tallest;  // the name reported, UTF-8
    std::string shortest = "E F";
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ReportedNameTest : public RegisterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReportedNameTest, ReadsAsTyped) {
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{2}}) {
        *file_ = GetParam().file + Repeated(Record("E", "F", "1", "120"), 8);
        PupilRegister reg(area_, test::MemoryOpener(file_, chunk), QStringLiteral("memory"));
        const auto appended = [&](void (PupilRegister::*search)()) {
            const std::string before = area_.Text().toStdString();
            (reg.*search)();
            return area_.Text().toStdString().substr(before.size());
        };
        const std::string tallest = appended(&PupilRegister::FindTallest);
        EXPECT_EQ(tallest.substr(0, tallest.rfind(' ', tallest.size() - 8)),
                  "Maximálna výška: " + GetParam().tallest);
        const std::string shortest = appended(&PupilRegister::FindShortest);
        EXPECT_EQ(shortest.substr(0, shortest.rfind(' ', shortest.size() - 8)),
                  "Minimálna výška: " + GetParam().shortest);
        EXPECT_EQ(tallest, reference::Search(*file_, true));
        EXPECT_EQ(shortest, reference::Search(*file_, false));
    }
}

const std::string Mark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Names, ReportedNameTest,
    ::testing::Values(
        NameCase{"SlovakInUtf8",
                 Record("\xC4\xBDubom\xC3\xADr",
                        "\xC5\xA0\xC5\xA5"
                        "astn\xC3\xBD",
                        "12", "150"),
                 "Ľubomír Šťastný"},
        NameCase{"SlovakInWindows1250",
                 Record("\xBCubom\xEDr",
                        "\x8A\x9D"
                        "astn\xFD",
                        "12", "150"),
                 "Ľubomír Šťastný"},
        NameCase{"Ascii", Record("Jan", "Novak", "12", "150"), "Jan Novak"},
        // Each name is decided on its own.
        NameCase{"OneNameOfEach",
                 Record("\xC4\xBDubo",
                        "K\xF3\x9A"
                        "a",
                        "12", "150"),
                 "Ľubo Kóša"},
        NameCase{"MarkAtTheFileStart",
                 Mark + Record("\xC4\xBDubom\xC3\xADr",
                               "\xC5\xA0\xC5\xA5"
                               "astn\xC3\xBD",
                               "12", "150"),
                 "Ľubomír Šťastný"},
        NameCase{"MarkBeforeAWindows1250Name", Mark + Record("J\xE1n", "Kov\xE1\xE8", "12", "150"),
                 "Ján Kováč"},
        // The first pupil is also the shortest, and ties with a later one.
        NameCase{"MarkOnTheShortestAndATie",
                 Mark + Record("Eva", "A", "12", "100") + Record("Ivan", "B", "12", "150") +
                     Record("Ema", "C", "12", "100"),
                 "Ivan B", "Eva A"},
        // Only the file's first bytes are an editor's mark; elsewhere they are a character.
        NameCase{"MarkInsideTheFile",
                 Mark + Record("A", "B", "12", "140") + Record(Mark + "Eva", "C", "12", "150"),
                 "\xEF\xBB\xBF"
                 "Eva C"},
        // A mark after a CR, which no name holds, is no editor's either.
        NameCase{"MarkAfterACr", "\r" + Mark + Record("Eva", "C", "12", "150"),
                 "\xEF\xBB\xBF"
                 "Eva C"},
        NameCase{"LoneLeadByte", Record("J\xC3n", "Kov\xC3\xA1\xC4", "12", "150"), "JĂn KovĂˇÄ"},
        NameCase{"OverlongSlash", Record("\xC4\xBD\xC0\xAF", "B", "12", "150"), "Ä˝ŔŻ B"},
        // Three bytes for what two hold (E0 80 to E0 9F) are no UTF-8 either.
        NameCase{"OverlongInThreeBytes", Record("\xE0\x9F\xBF", "B", "12", "150"), "ŕźż B"},
        NameCase{"SurrogateHalf", Record("\xED\xA0\x80", "B", "12", "150"), "í\xC2\xA0€ B"},
        NameCase{"BeyondTheLastCharacter", Record("\xF4\x90\x80\x80", "B", "12", "150"),
                 DecodeWindows1250("\xF4\x90\x80\x80").toStdString() + " B"},
        // "ČŠ" in Windows-1250 is C8 8A, which is also UTF-8 for U+020A: read as UTF-8.
        NameCase{"Windows1250ThatIsAlsoUtf8", Record("\xC8\x8A", "B", "12", "150"), "Ȋ B"},
        // A long name is decoded in parts; a letter may lie across two of them.
        NameCase{"LongNameWithALetterAcrossParts",
                 Record(std::string((1 << 20) - 1, 'a') + "\xC4\xBD", "B", "12", "150"),
                 std::string((1 << 20) - 1, 'a') + "Ľ B"}),
    [](const auto& info) { return std::string(info.param.label); });

// Over several buffers, with every layout the fixture has between runs of plain records, the
// statistics give what the plain rules give.
TEST_F(RegisterTest, StatisticsOverSeveralBuffersMatchTheExactRules) {
    // The fixture ends in a cut record; its height completes it.
    const std::string mixed =
        test::ReadBytes(ZIACI_TEST_DATA "/mixed_layouts.txt") + " 150 cm\r\n\r\n";
    std::string file;
    for (int run = 0; file.size() < 3 * 128 * 1024 + 5000; ++run) {
        for (int i = 0; i < 40 + run % 7; ++i) {
            file += Record("Meno" + std::string(static_cast<std::size_t>(i % 23), 'x'),
                           "Priezvisko", std::to_string(6 + (i * 7 + run) % 14),
                           std::to_string(100 + (i * 37 + run * 11) % 101));
        }
        file += mixed;
    }
    UseFile(file);
    const std::string averages = reference::Averages(file);
    ASSERT_EQ(averages.rfind("Priemerný", 0), 0u) << averages;
    EXPECT_EQ(Appended([&] { register_.AverageAgeAndHeight(); }), averages);
    EXPECT_EQ(Appended([&] { register_.FindTallest(); }), reference::Search(file, true));
    EXPECT_EQ(Appended([&] { register_.FindShortest(); }), reference::Search(file, false));
    EXPECT_EQ(Appended([&] { register_.CountPupils(); }), reference::Count(file));
}

// A file of one line, counting how much of it is read again after the pass over it.
class OneLongLine final : public ByteSource {
public:
    OneLongLine(std::uint64_t size, std::shared_ptr<std::uint64_t> readAgain)
        : size_(size), readAgain_(std::move(readAgain)) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= size_) return 0;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        std::memset(buffer, 'a', n);
        if (offset < furthest_)
            *readAgain_ += std::min<std::uint64_t>(offset + n, furthest_) - offset;
        furthest_ = std::max<std::uint64_t>(furthest_, offset + n);
        return n;
    }

private:
    std::uint64_t size_;
    std::uint64_t furthest_ = 0;
    std::uint64_t pos_ = 0;
    std::shared_ptr<std::uint64_t> readAgain_;
};

// The pass that finds the pupil knows that the name is too long to show: it is not read again.
TEST_F(SearchTest, NameKnownTooLongIsNotReadAgain) {
    auto readAgain = std::make_shared<std::uint64_t>(0);
    PupilRegister huge(
        area_,
        [=](const QString&) {
            return std::make_unique<OneLongLine>((std::uint64_t{1} << 30) + 1, readAgain);
        },
        QStringLiteral("memory"));
    EXPECT_THROW(huge.FindShortest(), EResultTooLarge);
    EXPECT_EQ(*readAgain, 0u);
    EXPECT_EQ(area_.Text(), QString());
}

// Reading a long name again tells its progress, and the user can stop it there.
TEST_F(SearchTest, ReadingALongNameAgainCanBeCancelled) {
    // Cancels once the name is read again: that reading's total is the line's, not the file's.
    const std::string file = Record(std::string(200000, 'a'), "B", "1", "150");
    struct Cancel final : ProgressWatcher {
        explicit Cancel(std::uint64_t size) : fileSize(size) {}
        std::uint64_t fileSize;
        int reports = 0;
        void Advanced(std::uint64_t, std::uint64_t total) override {
            if (total == fileSize) return;
            ++reports;
            throw ECancelled();
        }
    } cancel(file.size());
    UseFile(file);
    const WatchProgress watch(cancel);
    EXPECT_THROW(register_.FindTallest(), ECancelled);
    EXPECT_EQ(cancel.reports, 1);
    EXPECT_EQ(area_.Text(), QString());
}

TEST_F(SearchTest, FileReplacedDuringTheSearchGivesTheAnswerOfTheVersionRead) {
    // Every opening reads another version, as when another program keeps replacing the file.
    auto opened = std::make_shared<int>(0);
    const std::string versions[] = {Record("A", "B", "1", "150") + Record("C", "D", "1", "140"),
                                    Record("C", "D", "1", "140") + Record("E", "F", "1", "160")};
    PupilRegister changing(
        area_,
        [=](const QString&) {
            return std::make_unique<test::MemorySource>(versions[(*opened)++ % 2], 1 << 20);
        },
        QStringLiteral("memory"));
    changing.FindTallest();
    EXPECT_EQ(area_.Text().toStdString(), "Maximálna výška: A B 150 cm\r\n\r\n");
    EXPECT_EQ(*opened, 1);
}

// Small pupil files on disk, read through the file system as the window reads them.
struct FixtureCase {
    const char* file;
    std::string count;
    std::string averages;  // or the error message
    std::string tallest;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {
protected:
    std::string Run(const std::function<void(PupilRegister&)>& operation) {
        InMemoryResults area;
        PupilRegister reg(area, OpenPupilFile,
                          QStringLiteral(ZIACI_TEST_DATA "/") + GetParam().file);
        try {
            operation(reg);
        } catch (const Error& e) {
            return e.what();
        }
        return area.Text().toStdString();
    }
};

TEST_P(FixtureTest, Statistics) {
    EXPECT_EQ(Run([](PupilRegister& r) { r.CountPupils(); }), GetParam().count);
    EXPECT_EQ(Run([](PupilRegister& r) { r.AverageAgeAndHeight(); }), GetParam().averages);
    EXPECT_EQ(Run([](PupilRegister& r) { r.FindTallest(); }), GetParam().tallest);
}

// The record-at-once reading and the one-pass searches give what the plain rules give.
TEST_P(FixtureTest, SameAsTheExactRules) {
    const std::string file = test::ReadBytes(std::string(ZIACI_TEST_DATA "/") + GetParam().file);
    EXPECT_EQ(Run([](PupilRegister& r) { r.CountPupils(); }), reference::Count(file));
    EXPECT_EQ(Run([](PupilRegister& r) { r.AverageAgeAndHeight(); }), reference::Averages(file));
    EXPECT_EQ(Run([](PupilRegister& r) { r.FindTallest(); }), reference::Search(file, true));
    EXPECT_EQ(Run([](PupilRegister& r) { r.FindShortest(); }), reference::Search(file, false));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureTest,
    ::testing::Values(FixtureCase{"count_saved_between.txt", Count(2), "Invalid numeric input",
                                  "Invalid numeric input"},
                      FixtureCase{"line_feeds.txt", Count(2), Averages(11, 145),
                                  "Maximálna výška: Ján Kováč 150 cm\r\n\r\n"},
                      FixtureCase{"ctrl_z.txt", Count(1), Averages(12, 150),
                                  "Maximálna výška: Ján Kováč 150 cm\r\n\r\n"},
                      FixtureCase{"cut_short.txt", Count(1), Averages(11, 75),
                                  "Maximálna výška: Ján Kováč 150 cm\r\n\r\n"},
                      // Names with CRs or too long for one window, numbers with blanks, hex,
                      // signs and zeros, LF-only lines, an empty age line, ties, a cut end.
                      FixtureCase{"mixed_layouts.txt", Count(22), Averages(4347837, 128),
                                  "Maximálna výška: Ľubo Ťažký 198 cm\r\n\r\n"},
                      // As an editor saves a list typed in it: UTF-8 with a byte-order mark.
                      FixtureCase{"utf8_with_mark.txt", Count(2), Averages(11, 145),
                                  "Maximálna výška: Ľubomír Šťastný 150 cm\r\n\r\n"}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace ziaci
