#pragma once

#include <windows.h>

#include <QString>
#include <optional>
#include <string>

#include "file/file_identity.h"

// What the two Windows files of the pupil file share: a handle that closes itself, and names as
// the system takes them.
namespace ziaci {

// Closes the handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.Release();
        }
        return *this;
    }
    ~Handle() { Reset(); }
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

// An absolute path (native separators, cleaned) in the form that the system takes beyond
// MAX_PATH, "\\?\C:\..." or "\\?\UNC\server\share\...", where it or a name that a save makes
// beside it would reach MAX_PATH; a shorter one as it is, so that device names such as NUL keep
// their meaning. Without it a save into a Documents folder deep enough fails where the system's
// long paths are not enabled; Wine never enforces the limit, so tests check the form.
std::wstring LongPathForm(const std::wstring& path);

// The name as the system takes it: as given, or where it is too long for that, absolute and
// cleaned in the long form (the system cleans no path in that form).
std::wstring Wide(const QString& name);

// What the system tells of an open file on a disk; none for a folder, a device or a pipe.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE file);

// The identity of an open file: its volume's serial number, file ID, size, last-write time and
// change time, which FILE_BASIC_INFO alone tells; none where the system does not tell them.
std::optional<FileIdentity> IdentityOf(HANDLE file);

// The file ID of an open file alone, as IdentityOf tells it, without its volume's serial
// number: a microsecond, under Wine too. None where the system does not tell it.
std::optional<std::uint64_t> FileIndexOf(HANDLE file);

// IdentityOf where the file's volume is known: the rest costs some microseconds, where the
// volume's serial number alone takes half a millisecond under Wine (the reading asks for it
// twice a statistic and once a reading thread).
std::optional<FileIdentity> IdentityOnVolume(HANDLE file, std::uint64_t volume);

// The identity of the file at `path`, looked at without disturbing anyone who has it open; its
// volume taken as `volume` where that is known (a name that leads to the same folder).
std::optional<FileIdentity> IdentityAt(const std::wstring& path,
                                       std::optional<std::uint64_t> volume = std::nullopt);

}  // namespace ziaci
