// The pupil file on Windows: sharing modes in place of locks, the system's own error codes.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "errors.h"
#include "file/byte_source.h"
#include "file/byte_source_windows.h"
#include "file/save.h"
#include "file/save_target_windows.h"
#include "file/windows_file.h"
#include "folder_test.h"
#include "pupil_register.h"
#include "reading/parallel_scan.h"
#include "reading/pupil_file_reader.h"
#include "reference_reading.h"
#include "system_support.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::CodeOpening;

class WindowsFileTest : public test::FolderTest {
protected:
    std::wstring Native(const char* name) const {
        return QDir::toNativeSeparators(Name(name)).toStdWString();
    }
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

// The saved file keeps the attributes it had; a new one is a plain, visible file.
TEST_F(WindowsFileTest, SavesKeepTheFileItsAttributes) {
    const std::wstring native = Native("ziaci.txt");
    for (int save = 0; save < 3; ++save) {
        WritePupilFile(Name("ziaci.txt"), "new" + std::to_string(save));
        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "after save " << save + 1;
    }
    ASSERT_TRUE(::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_HIDDEN));
    WritePupilFile(Name("ziaci.txt"), "hidden by the user");
    EXPECT_NE(::GetFileAttributesW(native.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "hidden by the user");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

// A scanner or indexer that holds the file for a moment delays the save, never fails it; a
// hold that lasts fails it, with the old file intact.
// The access list of a file, as text, and whether it is protected from the folder's.
std::pair<std::wstring, bool> AccessListOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    LPWSTR text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    std::pair<std::wstring, bool> list{text ? text : L"", (control & SE_DACL_PROTECTED) != 0};
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return list;
}

// A class's file whose access list gives a colleague's group (here the machine's Users) rights
// of its own keeps that list through a save, as it keeps its attributes.
TEST_F(WindowsFileTest, SavesKeepTheFilesAccessList) {
    test::WriteBytes(Path("ziaci.txt"), "old");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // Protected: full control for the owner and administrators, reading and writing for Users.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;OW)(A;;FA;;;BA)(A;;FRFW;;;BU)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted));
    std::wstring path = Native("ziaci.txt");
    const DWORD set =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, list, nullptr);
    ::LocalFree(wanted);
    const std::pair<std::wstring, bool> before = AccessListOf(path);
    if (set != ERROR_SUCCESS || !before.second) {
        GTEST_SKIP() << "this system keeps no access list on the file (error " << set << ", list "
                     << QString::fromStdWString(before.first).toStdString() << ")";
    }
    WritePupilFile(Name("ziaci.txt"), "new");
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
    EXPECT_EQ(AccessListOf(path), before);
}

TEST_F(WindowsFileTest, BriefHoldDelaysTheSaveALongOneFailsIt) {
    test::WriteBytes(Path("ziaci.txt"), "old");
    const HANDLE brief = Hold("ziaci.txt", GENERIC_READ, 0);
    ASSERT_NE(brief, INVALID_HANDLE_VALUE);
    std::thread letGo([brief] {
        ::Sleep(300);
        ::CloseHandle(brief);
    });
    EXPECT_NO_THROW(WritePupilFile(Name("ziaci.txt"), "new"));
    letGo.join();
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");

    const HANDLE lasting = Hold("ziaci.txt", GENERIC_READ, 0);
    ASSERT_NE(lasting, INVALID_HANDLE_VALUE);
    EXPECT_THROW(WritePupilFile(Name("ziaci.txt"), "newer"), EFCreateError);
    ::CloseHandle(lasting);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

// Stand-ins for a real desktop's ReplaceFileW, which Wine never makes fail so.
int refusals = 0;

BOOL WINAPI HeldForAMoment(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                           LPVOID, LPVOID) {
    if (refusals-- > 0) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return ::ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
}

// 1176: the replaced file is gone, the new contents are still under the temporary name.
BOOL WINAPI OldGoneNewNotMoved(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
    ::DeleteFileW(replaced);
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
}

// 1177 as documented: the replaced file was moved to the backup name, the new contents are still
// under the temporary name.
BOOL WINAPI OldMovedNewNotMoved(LPCWSTR replaced, LPCWSTR, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
    if (!backup || !::MoveFileW(replaced, backup)) return FALSE;
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
}

// 1177, and then nothing can take the old file's name: a folder has taken it.
BOOL WINAPI OldMovedNameTaken(LPCWSTR replaced, LPCWSTR, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
    if (!backup || !::MoveFileW(replaced, backup)) return FALSE;
    ::CreateDirectoryW(replaced, nullptr);
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return FALSE;
}

// 1176, and then nothing can take the old file's name: a folder has taken it.
BOOL WINAPI OldGoneNameTaken(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
    ::DeleteFileW(replaced);
    ::CreateDirectoryW(replaced, nullptr);
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
}

// A system that keeps an access list on every file, by file ID, in place of Wine's, which
// keeps none: the entries of each list as text, and whether it is protected from its folder's.
std::map<std::uint64_t, std::pair<std::wstring, bool>> accessLists;

std::uint64_t FileIdOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    ::GetFileInformationByHandle(file, &info);
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

DWORD WINAPI KeptGet(HANDLE file, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL* list,
                     PACL*, PSECURITY_DESCRIPTOR* descriptor) {
    const auto kept = accessLists.find(FileIdOf(file));
    if (kept == accessLists.end()) return ERROR_FILE_NOT_FOUND;
    const std::wstring text = (kept->second.second ? L"D:P" : L"D:") + kept->second.first;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                descriptor, nullptr)) {
        return ::GetLastError();
    }
    BOOL present = FALSE, defaulted = FALSE;
    ::GetSecurityDescriptorDacl(*descriptor, &present, list, &defaulted);
    return ERROR_SUCCESS;
}

DWORD WINAPI KeptSet(HANDLE file, SE_OBJECT_TYPE, SECURITY_INFORMATION kind, PSID, PSID, PACL list,
                     PACL) {
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
    LPWSTR text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        &descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    const std::wstring aces = text;
    accessLists[FileIdOf(file)] = {aces.substr(aces.find(L'(')),
                                   (kind & PROTECTED_DACL_SECURITY_INFORMATION) != 0};
    ::LocalFree(text);
    return ERROR_SUCCESS;
}

class ReplaceTest : public WindowsFileTest {
protected:
    void TearDown() override {
        UseReplaceFile(nullptr);
        UseSecurityInfo(nullptr, nullptr);
    }

    // Saves "new" over "old" with `replace` failing it half-way past mending: the save's
    // message, and the entries it left beside the folder that took the file's name, sorted.
    std::pair<std::string, QStringList> SaveFailingWith(ReplaceFileFunction replace) {
        test::WriteBytes(Path("ziaci.txt"), "old");
        UseReplaceFile(replace);
        std::string message;
        try {
            WritePupilFile(Name("ziaci.txt"), "new");
        } catch (const EFCreateError& e) {
            message = e.what();
        }
        UseReplaceFile(nullptr);
        QStringList left = Entries();
        left.removeAll("ziaci.txt");
        left.sort();  // "ziaci.txt.old-…" before "ziaci.txt.saved-…"
        return {message, left};
    }
    std::string Shown(const QString& entry) const {
        return QDir::toNativeSeparators(Name(entry.toStdString())).toStdString();
    }
};

// The old file's access list, protected from its folder's, is the new file's, also where the
// replace failed half-way and the new contents were moved in place.
TEST_F(ReplaceTest, AccessListIsKept) {
    for (const ReplaceFileFunction replace :
         {ReplaceFileFunction(nullptr), ReplaceFileFunction(OldGoneNewNotMoved)}) {
        test::WriteBytes(Path("ziaci.txt"), "old");
        const std::pair<std::wstring, bool> list{L"(A;;FA;;;OW)(A;;0x12019f;;;BU)", true};
        {
            const Handle old(Hold("ziaci.txt", GENERIC_READ, FILE_SHARE_READ));
            accessLists = {{FileIdOf(old.Get()), list}};
        }
        UseReplaceFile(replace);
        UseSecurityInfo(KeptGet, KeptSet);
        WritePupilFile(Name("ziaci.txt"), "new");
        UseSecurityInfo(nullptr, nullptr);
        EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
        const Handle saved(Hold("ziaci.txt", GENERIC_READ, FILE_SHARE_READ));
        const auto kept = accessLists.find(FileIdOf(saved.Get()));
        ASSERT_NE(kept, accessLists.end());
        EXPECT_EQ(kept->second, list);
    }
}

TEST_F(ReplaceTest, BriefHoldOnTheReplaceIsWaitedFor) {
    test::WriteBytes(Path("ziaci.txt"), "old");
    refusals = 3;
    UseReplaceFile(HeldForAMoment);
    WritePupilFile(Name("ziaci.txt"), "new");
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
    refusals = 1000;
    EXPECT_THROW(WritePupilFile(Name("ziaci.txt"), "newer"), EFCreateError);
    EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
    EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
}

// A replace that fails half-way never ends the save with neither file.
TEST_F(ReplaceTest, HalfWayFailurePutsTheNewContentsInPlace) {
    for (const ReplaceFileFunction replace : {OldGoneNewNotMoved, OldMovedNewNotMoved}) {
        test::WriteBytes(Path("ziaci.txt"), "old");
        UseReplaceFile(replace);
        WritePupilFile(Name("ziaci.txt"), "new");
        EXPECT_EQ(test::ReadBytes(Path("ziaci.txt")), "new");
        EXPECT_EQ(Entries(), QStringList{"ziaci.txt"});
    }
}

TEST_F(ReplaceTest, HalfWayFailureThatCannotBeMendedKeepsTheNewContentsAndSaysWhere) {
    const auto [message, left] = SaveFailingWith(OldGoneNameTaken);
    ASSERT_EQ(left.size(), 1) << message;
    EXPECT_EQ(message, "Cannot create file " + Path("ziaci.txt") + "; what was saved is in " +
                           Shown(left.front()));
    EXPECT_EQ(test::ReadBytes(Path(left.front().toStdString())), "new");
    // The next save in the folder leaves the kept copy alone.
    WritePupilFile(Name("other.txt"), "x");
    EXPECT_TRUE(Entries().contains(left.front()));
}

// After 1177 the old contents are under a name the save chose, and the error says where.
TEST_F(ReplaceTest, HalfWayFailureThatCannotBeMendedSaysWhereBothAre) {
    const auto [message, left] = SaveFailingWith(OldMovedNameTaken);
    ASSERT_EQ(left.size(), 2) << message;
    EXPECT_EQ(test::ReadBytes(Path(left[0].toStdString())), "old");
    EXPECT_EQ(test::ReadBytes(Path(left[1].toStdString())), "new");
    EXPECT_EQ(message, "Cannot create file " + Path("ziaci.txt") + "; what was saved is in " +
                           Shown(left[1]) + ", and the file as it was is in " + Shown(left[0]));
}

// The reading of a file on Windows: another file that stands at the name when a reading
// thread opens its handle again is not read, and a change that the share mode lets through
// (the times, which rights to attributes may set, or a writer the share mode does not stop) is
// seen as on POSIX.
class WindowsReadingTest : public WindowsFileTest {
protected:
    void SetUp() override { parallel::SetPartSizeForTests(4096, 3); }
    void TearDown() override {
        parallel::SetPartSizeForTests(0);
        UseReOpenFile(nullptr);
    }
    // What a statistic appends, the file opened by `open`.
    std::string Answer(void (PupilRegister::*statistic)(), const FileOpener& open) {
        InMemoryResults area;
        PupilRegister reg(area, open, Name("ziaci.txt"));
        (reg.*statistic)();
        return area.Text().toStdString();
    }
};

std::string Pupils(int count, int height) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "Meno\r\nPriezvisko\r\n12\r\n" + std::to_string(height + i % 30) + " cm\r\n\r\n";
    }
    return all;
}

std::wstring otherFile;

HANDLE WINAPI OpensTheOtherFile(HANDLE, DWORD access, DWORD share, DWORD flags) {
    return ::CreateFileW(otherFile.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

TEST_F(WindowsReadingTest, ThreadsReadTheFileThatWasOpened) {
    const std::string opened = Pupils(2000, 120);
    test::WriteBytes(Path("ziaci.txt"), opened);
    test::WriteBytes(Path("other.txt"), Pupils(2000, 150));
    otherFile = Native("other.txt");
    UseReOpenFile(OpensTheOtherFile);
    EXPECT_EQ(Answer(&PupilRegister::AverageAgeAndHeight, OpenPupilFile),
              reference::Averages(opened));
    EXPECT_EQ(Answer(&PupilRegister::FindTallest, OpenPupilFile), reference::Search(opened, true));
}

TEST_F(WindowsReadingTest, FileWhoseTimesMovedWhileReadIsReadAgain) {
    const std::string pupils = Pupils(2000, 120);
    test::WriteBytes(Path("ziaci.txt"), pupils);
    int openings = 0;
    const FileOpener open = [&](const QString& name) {
        std::unique_ptr<ByteSource> file = OpenPupilFile(name);
        if (++openings == 1) {
            // Rights to the attributes alone are no part of the share mode.
            const Handle times(Hold("ziaci.txt", FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
            EXPECT_TRUE(times);
            FILETIME written{};
            ::GetSystemTimeAsFileTime(&written);
            written.dwHighDateTime -= 1;  // some days ago
            EXPECT_TRUE(::SetFileTime(times.Get(), nullptr, nullptr, &written));
        }
        return file;
    };
    EXPECT_EQ(Answer(&PupilRegister::CountPupils, open), reference::Count(pupils));
    EXPECT_EQ(openings, 2);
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

// A file whose size fills the upper half of its 64 bits only is not empty: it is asked about.
TEST_F(WindowsFileTest, FileOfFourGibibytesIsFilled) {
    test::WriteBytes(Path("ziaci.txt"), "");
    {
        const HANDLE file = Hold("ziaci.txt", GENERIC_WRITE, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        size.QuadPart = LONGLONG{1} << 32;
        const bool sized =
            ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
        ::CloseHandle(file);
        if (!sized) GTEST_SKIP() << "no room for a file of 4 GiB here";
    }
    const std::optional<FileIdentity> there = OpenSaveTarget(Name("ziaci.txt"))->FilledIdentity();
    ::DeleteFileW(Native("ziaci.txt").c_str());
    ASSERT_TRUE(there);
    EXPECT_EQ(there->size, std::uint64_t{1} << 32);
}

// The long form is given exactly where the path, or a name that a save makes beside it (13
// characters more), would reach MAX_PATH.
struct LongPathCase {
    const char* name;
    std::wstring path;
    std::wstring expected;
};

std::wstring OnDrive(std::size_t length) { return L"C:\\" + std::wstring(length - 3, L'a'); }
const std::wstring deep(250, L'b');

class LongPathFormTest : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPathFormTest, IsGivenWhereThePathWouldReachMaxPath) {
    EXPECT_EQ(LongPathForm(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPathFormTest,
    ::testing::Values(LongPathCase{"ShortPath", L"C:\\Users\\jana\\Documents\\ziaci.txt",
                                   L"C:\\Users\\jana\\Documents\\ziaci.txt"},
                      LongPathCase{"RoomLeftForTheSave", OnDrive(MAX_PATH - 14),
                                   OnDrive(MAX_PATH - 14)},
                      LongPathCase{"NoRoomForTheSave", OnDrive(MAX_PATH - 13),
                                   L"\\\\?\\" + OnDrive(MAX_PATH - 13)},
                      LongPathCase{"OnAShare", L"\\\\server\\share\\" + deep,
                                   L"\\\\?\\UNC\\server\\share\\" + deep},
                      LongPathCase{"AlreadyLong", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep}),
    [](const auto& info) { return std::string(info.param.name); });

// A Documents folder deep enough that the pupil file's path passes MAX_PATH, typed as its
// plain name there: saved twice (a new file, then a replace, its temporary file gone) and read.
TEST_F(WindowsFileTest, PupilFileBeyondMaxPathIsSavedAndRead) {
    QString deepFolder = dir_.path();
    while (deepFolder.size() < MAX_PATH + 40) deepFolder += QStringLiteral("/Dokumenty žiakov 6.B");
    ASSERT_TRUE(QDir().mkpath(deepFolder));
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(deepFolder));
    WritePupilFile(QStringLiteral("ziaci.txt"), "Ján\r\n");
    WritePupilFile(QStringLiteral("ziaci.txt"), "Ján\r\nKováč\r\n");
    const auto file = OpenPupilFile(QStringLiteral("ziaci.txt"));
    std::string bytes(file->Size(), '\0');
    const std::size_t got = file->ReadAt(0, bytes.data(), bytes.size());
    EXPECT_TRUE(QDir::setCurrent(started));
    EXPECT_EQ(bytes.substr(0, got), "Ján\r\nKováč\r\n");
    EXPECT_EQ(QDir(deepFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ziaci.txt"});
}

}  // namespace
}  // namespace ziaci
