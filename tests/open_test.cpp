// Opening real files: the conditions keep the codes users know.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <thread>

#include "errors.h"
#include "folder_test.h"
#include "reading/pupil_file_reader.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::CodeOpening;

class OpenTest : public test::FolderTest {};

TEST_F(OpenTest, ErrorCodes) {
    test::WriteBytes(Name("plain").toStdString(), "");
    EXPECT_EQ(CodeOpening(Name("missing.txt")), 2);
    EXPECT_EQ(CodeOpening(Name("missing/ziaci.txt")), 3);
    EXPECT_EQ(CodeOpening(Name("plain/ziaci.txt")), 3);
    EXPECT_EQ(CodeOpening(dir_.path()), 5);
    EXPECT_EQ(CodeOpening(QString()), 6);  // never waits on standard input
    EXPECT_EQ(CodeOpening(QString(260, QLatin1Char('a'))), 206);
    EXPECT_EQ(CodeOpening(Name("plain")), 0);
}

TEST_F(OpenTest, MessagesFollowTheCodes) {
    EXPECT_STREQ(EInOutError(2).what(), "File not found");
    EXPECT_STREQ(EInOutError(3).what(), "Invalid filename");
    EXPECT_STREQ(EInOutError(4).what(), "Too many open files");
    EXPECT_STREQ(EInOutError(5).what(), "File access denied");
    EXPECT_STREQ(EInOutError(100).what(), "Read beyond end of file");
    EXPECT_STREQ(EInOutError(101).what(), "Disk full");
    EXPECT_STREQ(EInOutError(106).what(), "Invalid numeric input");
    EXPECT_STREQ(EInOutError(32).what(), "I/O error 32");
    EXPECT_STREQ(EInOutError(6).what(), "I/O error 6");
}

TEST_F(OpenTest, NameOf259CharactersIsTried) {
    const QString longest = QString(259, QLatin1Char('a'));
    // Too long for the file system, not refused up front: the system's own code, 3 on Linux
    // and on Windows, 2 under Wine.
    const int code = CodeOpening(longest);
    EXPECT_TRUE(code == 3 || code == 2) << code;
}

// The parts of a large file are read at offsets of the one open file, in any order, each
// thread's reads mostly going on from where its last ended.
TEST_F(OpenTest, ReadAtReadsAtItsOffset) {
    test::WriteBytes(Path("ziaci.txt"), "0123456789");
    const std::unique_ptr<ByteSource> file = OpenPupilFile(Name("ziaci.txt"));
    const auto read = [&file](std::uint64_t offset, std::size_t size) {
        char bytes[8] = {};
        return std::string(bytes, file->ReadAt(offset, bytes, size));
    };
    EXPECT_EQ(read(5, 3), "567");
    EXPECT_EQ(read(8, 4), "89");  // on from the last read, to the end
    EXPECT_EQ(read(10, 4), "");
    EXPECT_EQ(read(0, 4), "0123");
    EXPECT_EQ(read(4, 2), "45");
    // Another thread's reads leave where this one's go on.
    std::string other;
    std::thread([&] { other = read(1, 2) + read(3, 1); }).join();
    EXPECT_EQ(other, "123");
    EXPECT_EQ(read(6, 3), "678");
    EXPECT_EQ(read(2, 1), "2");
    EXPECT_EQ(file->Size(), 10u);
}

}  // namespace
}  // namespace ziaci
