// The pupil file on Windows: sharing modes in place of locks, the system's own error codes.
#include <windows.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include "errors.h"
#include "folder_test.h"
#include "pupil_file.h"
#include "pupil_file_reader.h"
#include "system_support.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::CodeOpening;

class WindowsFileTest : public test::FolderTest {
protected:
    HANDLE Hold(const char* name, DWORD access, DWORD share) const {
        return ::CreateFileW(QDir::toNativeSeparators(Name(name)).toStdWString().c_str(), access,
                             share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(WindowsFileTest, FileHeldWithoutSharingIsRefusedWithCode32) {
    test::WriteBytes(Path("ziaci.txt"), "x");
    const HANDLE other = Hold("ziaci.txt", GENERIC_WRITE, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CodeOpening(Name("ziaci.txt")), 32);
    ::CloseHandle(other);
    EXPECT_EQ(CodeOpening(Name("ziaci.txt")), 0);
}

TEST_F(WindowsFileTest, DeviceIsNoPupilFile) { EXPECT_EQ(CodeOpening(QStringLiteral("NUL")), 5); }

TEST_F(WindowsFileTest, SaveWhileAReaderHoldsTheFileIsRefusedAndTheFileKept) {
    test::WriteBytes(Path("ziaci.txt"), "old");
    const HANDLE reader = Hold("ziaci.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    try {
        WritePupilFile(Name("ziaci.txt"), "new");
        ADD_FAILURE() << "saved over a file being read";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + Path("ziaci.txt"));
    }
    ::CloseHandle(reader);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "old");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
    WritePupilFile(Name("ziaci.txt"), "new");
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
}

TEST_F(WindowsFileTest, NewFileIsAPlainVisibleFile) {
    WritePupilFile(Name("ziaci.txt"), "new");
    const DWORD attributes =
        ::GetFileAttributesW(QDir::toNativeSeparators(Name("ziaci.txt")).toStdWString().c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

TEST_F(WindowsFileTest, ReadOnlyFileIsRefusedAndKept) {
    test::WriteBytes(Path("ziaci.txt"), "old");
    const std::wstring native = QDir::toNativeSeparators(Name("ziaci.txt")).toStdWString();
    ASSERT_TRUE(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE writer = Hold("ziaci.txt", GENERIC_WRITE, 0);
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
        ::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(test::UnderWine()) << "a read-only file was opened for writing";
        GTEST_SKIP() << "Wine run as root does not enforce the read-only attribute";
    }
    try {
        WritePupilFile(Name("ziaci.txt"), "new");
        ADD_FAILURE() << "saved over a read-only file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file " + Path("ziaci.txt"));
    }
    ::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "old");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

TEST_F(WindowsFileTest, NextSaveRemovesOnlyTheTemporaryFilesNoSaveHolds) {
    test::WriteBytes(Path(".ziaci-Ab12yZ"), "left by a killed save");
    test::WriteBytes(Path(".ziaci-Held42"), "of a running save");
    const HANDLE running = Hold(".ziaci-Held42", GENERIC_WRITE, 0);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    WritePupilFile(Name("ziaci.txt"), "new");
    ::CloseHandle(running);
    EXPECT_EQ(Entries(), (QStringList{".ziaci-Held42", "ziaci.txt"}));
}

}  // namespace
}  // namespace ziaci
