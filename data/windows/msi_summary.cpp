// Writes and reads a Windows Installer package's summary through Windows Installer, its texts in
// the code page the summary declares; wixl and msibuild store UTF-8 bytes whatever code page
// the summary declares, which Windows then shows as other letters. The texts are converted
// here, by the declared code page, and handed over as bytes: Wine converts the summary's
// texts by its own ANSI code page, which is not a Slovak Windows'. Run under Wine when the
// package is made (scripts/windows-msi.sh) and when it is checked:
//   msi_summary write PACKAGE CODEPAGE ID TEXT [ID TEXT]...
//   msi_summary read PACKAGE ID...     (prints each text on a line of its own, in UTF-8)
// IDs are the summary's property numbers: 2 the title, 3 the subject, 5 the keywords, 6 the
// comments.
#include <windows.h>
// clang-format off: msi.h needs windows.h first
#include <msi.h>
#include <msiquery.h>
// clang-format on
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int Fail(const char* step, UINT error) {
    std::fprintf(stderr, "msi_summary: %s failed: %u\n", step, error);
    return 1;
}

// `text` in `codepage`; false when a character has no byte there.
bool Encode(const std::wstring& text, UINT codepage, std::string& bytes) {
    BOOL lost = FALSE;
    BOOL* const lostIfAny = codepage == CP_UTF8 ? nullptr : &lost;
    const DWORD flags = codepage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(codepage, flags, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codepage, flags, text.c_str(), length, bytes.data(), size, nullptr,
                          lostIfAny);
    return !lost;
}

std::wstring Decode(const std::string& bytes, UINT codepage) {
    const int length = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(codepage, 0, bytes.c_str(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(codepage, 0, bytes.c_str(), length, text.data(), size);
    return text;
}

int Write(const std::vector<std::wstring>& args) {
    MSIHANDLE database = 0;
    if (const UINT e = ::MsiOpenDatabaseW(args[2].c_str(), MSIDBOPEN_TRANSACT, &database)) {
        return Fail("opening the package", e);
    }
    MSIHANDLE info = 0;
    if (const UINT e = ::MsiGetSummaryInformationW(database, nullptr, 20, &info)) {
        return Fail("opening its summary", e);
    }
    // The code page first: the texts are stored in it.
    const int codepage = std::stoi(args[3]);
    if (const UINT e = ::MsiSummaryInfoSetPropertyW(info, 1, VT_I2, codepage, nullptr, nullptr)) {
        return Fail("setting the code page", e);
    }
    for (std::size_t i = 4; i + 1 < args.size(); i += 2) {
        const UINT id = static_cast<UINT>(std::stoi(args[i]));
        std::string bytes;
        if (!Encode(args[i + 1], static_cast<UINT>(codepage), bytes)) {
            return Fail("a text in the code page", 0);
        }
        if (const UINT e =
                ::MsiSummaryInfoSetPropertyA(info, id, VT_LPSTR, 0, nullptr, bytes.c_str())) {
            return Fail("setting a text", e);
        }
    }
    if (const UINT e = ::MsiSummaryInfoPersist(info)) return Fail("storing the summary", e);
    ::MsiCloseHandle(info);
    if (const UINT e = ::MsiDatabaseCommit(database)) return Fail("storing the package", e);
    ::MsiCloseHandle(database);
    return 0;
}

int Read(const std::vector<std::wstring>& args) {
    MSIHANDLE info = 0;
    if (const UINT e = ::MsiGetSummaryInformationW(0, args[2].c_str(), 0, &info)) {
        return Fail("opening the summary", e);
    }
    UINT type = 0;
    INT codepage = 0;
    FILETIME time{};
    if (const UINT e =
            ::MsiSummaryInfoGetPropertyA(info, 1, &type, &codepage, &time, nullptr, nullptr)) {
        return Fail("reading the code page", e);
    }
    for (std::size_t i = 3; i < args.size(); ++i) {
        char bytes[1024] = {};
        DWORD size = sizeof bytes;
        if (const UINT e = ::MsiSummaryInfoGetPropertyA(info, static_cast<UINT>(std::stoi(args[i])),
                                                        &type, nullptr, &time, bytes, &size)) {
            return Fail("reading a text", e);
        }
        std::string utf8;
        Encode(Decode(bytes, static_cast<UINT>(codepage)), CP_UTF8, utf8);
        std::printf("%s\n", utf8.c_str());
    }
    ::MsiCloseHandle(info);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::vector<std::wstring> args(argv, argv + count);
    ::LocalFree(argv);
    if (count >= 4 && args[1] == L"write" && count % 2 == 0) return Write(args);
    if (count >= 4 && args[1] == L"read") return Read(args);
    std::fprintf(stderr,
                 "usage: msi_summary write PACKAGE CODEPAGE ID TEXT... | read PACKAGE ID...\n");
    return 2;
}
