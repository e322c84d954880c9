/*
 * Turns names into paths that Windows accepts and open handles into a FileIdentity. Wide builds on
 * LongPathForm, while IdentityAt opens a path briefly and hands the handle to IdentityOf, or to
 * IdentityOnVolume when the caller already knows the volume. Both fill the same fields in the same
 * units, so their results can be compared. A failed query gives an empty optional, not an
 * exception.
 */
#include "file/windows_file.h"

#include <QDir>
#include <QFileInfo>

#include <winternl.h>

namespace ziaci {

std::wstring LongPathForm(const std::wstring& path) {
    // Room for the names that a save makes beside its target: ".saved-" or ".old-" and six
    // letters after it, ".ziaci-" and six in its folder.
    constexpr std::size_t besideTarget = 13;
    // MAX_PATH is 260 and counts the closing null: 246 characters plus 13 make 259 and stay as
    // they are, while 247 get the prefix. A path already prefixed is returned unchanged, so a
    // second call does no harm.
    if (path.size() + besideTarget < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
    // The prefix replaces the two leading backslashes: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

// The name as the system takes it: as given, or where it is too long for that, absolute and
// cleaned in the long form (the system cleans no path in that form).
std::wstring Wide(const QString& name) {
    const std::wstring absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(name).absoluteFilePath()))
            .toStdWString();
    std::wstring longForm = LongPathForm(absolute);
    // An unchanged path means no prefix was needed, so a short relative name stays relative.
    return longForm != absolute ? longForm : QDir::toNativeSeparators(name).toStdWString();
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is asked first, so a pipe or device is turned away before the disk query.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return info;
}

namespace {

// Windows counts 100 ns steps from 1601; the identity, nanoseconds from 1970.
std::int64_t Nanoseconds(std::uint64_t windowsTime) {
    constexpr std::int64_t From1601To1970 = 116444736000000000;
    // Signed, so times before 1970 come out negative; one second after it, 10,000,000 steps give
    // 1,000,000,000.
    return (static_cast<std::int64_t>(windowsTime) - From1601To1970) * 100;
}

std::uint64_t TimeOf(const FILETIME& time) {
    // The high half is widened before the shift, since shifting 32 bits by 32 is undefined.
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(HANDLE file) {
    const auto info = InformationOf(file);
    FILE_BASIC_INFO basic{};
    if (!info || !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    return FileIdentity{info->dwVolumeSerialNumber,
                        (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow,
                        (std::uint64_t{info->nFileSizeHigh} << 32) | info->nFileSizeLow,
                        Nanoseconds(TimeOf(info->ftLastWriteTime)),
                        Nanoseconds(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart))};
}

std::optional<std::uint64_t> FileIndexOf(HANDLE file) {
    FILE_INTERNAL_INFORMATION internal{};
    IO_STATUS_BLOCK status{};
    // Returns an NTSTATUS, where zero is success, unlike the BOOL of the calls above.
    if (::NtQueryInformationFile(file, &status, &internal, sizeof internal,
                                 FileInternalInformation) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
}

// The volume is taken on the caller's word and goes into the identity unchecked.
std::optional<FileIdentity> IdentityOnVolume(HANDLE file, std::uint64_t volume) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    const std::optional<std::uint64_t> index = FileIndexOf(file);
    if (!index || ::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        standard.Directory) {
        return std::nullopt;
    }
    return FileIdentity{volume, *index, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                        Nanoseconds(static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart)),
                        Nanoseconds(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart))};
}

std::optional<FileIdentity> IdentityAt(const std::wstring& path,
                                       std::optional<std::uint64_t> volume) {
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    // Tests whether a volume was given, not its value, so zero counts as known.
    return volume ? IdentityOnVolume(file.Get(), *volume) : IdentityOf(file.Get());
}

}  // namespace ziaci
