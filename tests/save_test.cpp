#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <ostream>
#include <string>

#include "errors.h"
#include "folder_test.h"
#include "lines.h"
#include "pupil_file.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::ReadBytes;
using test::WriteBytes;

class SaveTest : public test::FolderTest {};

TEST_F(SaveTest, WritesTheTextByteForByteInWindows1250) {
    MemoryText text(QStringLiteral("Počet žiakov... 2\r\n\r\nlone\rCR"));
    Lines(text).SaveToFile(Name("ziaci.txt"));
    EXPECT_EQ(ReadBytes(Path("ziaci.txt")),
              "Po\xE8"
              "et \x9E"
              "iakov... 2\r\n\r\nlone\rCR");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

struct CreateCase {
    const char* label;
    const char* name;  // relative to the test folder; empty for the empty name
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.label; }

class SaveCannotCreateTest : public SaveTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(SaveCannotCreateTest, RefusesWithTheNameInTheMessage) {
    ASSERT_EQ(QDir(dir_.path()).mkdir("folder"), true);
    WriteBytes(Path("plain"), "");
    const QString name = *GetParam().name ? Name(GetParam().name) : QString();
    try {
        WritePupilFile(name, "x");
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + name.toStdString());
    }
    EXPECT_EQ(Entries(), (QStringList{"folder", "plain"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveCannotCreateTest,
                         ::testing::Values(CreateCase{"EmptyName", ""},
                                           CreateCase{"MissingFolder", "missing/ziaci.txt"},
                                           CreateCase{"Folder", "folder"},
                                           CreateCase{"FileAsFolder", "plain/ziaci.txt"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveTest, EmptyNameMessageEndsInTheSpace) {
    try {
        WritePupilFile(QString(), "x");
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Cannot create file ");
    }
}

TEST_F(SaveTest, AreaThatTheFileCannotHoldIsRefusedAndTheFileKept) {
    // A character outside the code page, and the end-of-file mark that would hide the rest.
    for (const QString& area :
         {QStringLiteral("Ján\r\n✓\r\n"), QStringLiteral("Ján\r\n\x1A\r\nEva")}) {
        WriteBytes(Path("ziaci.txt"), "old");
        MemoryText text(area);
        try {
            Lines(text).SaveToFile(Name("ziaci.txt"));
            ADD_FAILURE() << "saved " << area.toStdString();
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(),
                         "The results area holds text that cannot be stored in the pupil file");
        }
        EXPECT_EQ(ReadBytes(Path("ziaci.txt")), "old");
        EXPECT_EQ(text.Text(), area);
    }
}

}  // namespace
}  // namespace ziaci
