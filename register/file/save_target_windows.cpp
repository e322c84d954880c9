// The save of the pupil file on Windows: the system's sharing modes keep a save and the
// readers apart, and the replace is ReplaceFileW's.
#include <windows.h>

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "file/save.h"
#include "file/save_target.h"
#include "file/save_target_windows.h"
#include "file/temporary_name.h"
#include "file/windows_file.h"

namespace ziaci {
namespace {

// A path as the user knows it, without the long form's prefix.
std::string Shown(const std::wstring& path) {
    QString shown = QString::fromStdWString(path);
    if (shown.startsWith(QLatin1String("\\\\?\\UNC\\"))) {
        shown.replace(0, 8, QStringLiteral("\\\\"));
    } else if (shown.startsWith(QLatin1String("\\\\?\\"))) {
        shown.remove(0, 4);
    }
    return shown.toStdString();
}

// The names are ASCII, the same on every system.
std::wstring WideAscii(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring TemporaryName() { return WideAscii(NewTemporaryName()); }

bool IsTemporaryFileName(std::wstring_view name) {
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 128; }) &&
           IsTemporaryName(std::string(name.begin(), name.end()));
}

void RemoveStaleTemporaries(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search =
        ::FindFirstFileW((folder + WideAscii(TemporaryPrefix) + L'*').c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !IsTemporaryFileName(found.cFileName)) {
            continue;
        }
        // Refused while a running save holds it.
        Handle file(::CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// Writes the bytes by the system's write, in steps that tell their progress.
bool WriteAll(HANDLE file, std::string_view bytes) {
    return WriteInSteps(bytes, [file](const char* data, std::size_t size) -> std::size_t {
        DWORD written = 0;
        const auto wanted = static_cast<DWORD>(size);
        if (!::WriteFile(file, data, wanted, &written, nullptr) || written != wanted) return 0;
        return written;
    });
}

ReplaceFileFunction replaceFile = ::ReplaceFileW;

// An antivirus scanner, the search indexer or a sync client opens a freshly written file for
// a moment; a step that meets such a hold is tried again for about a second.
template <typename Step>
bool WithBriefHolds(const Step& step) {
    for (int tries = 0;; ++tries) {
        if (step()) return true;
        const DWORD error = ::GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
        if (!held || tries == 20) return false;
        ::Sleep(50);
        ::SetLastError(error);
    }
}

// The old file's access list on the new one before it takes the old one's place. ReplaceFileW
// keeps the replaced file's list, but the plain move that finishes a replace failed half-way
// keeps none, nor does Wine's ReplaceFileW. A protected list stays protected; an unprotected
// one gets the folder's inherited entries anew, as the old file had them. A file system without
// access lists (FAT) has none to keep, and one that refuses the list leaves the new file with
// the folder's.
GetSecurityInfoFunction getSecurityInfo = ::GetSecurityInfo;
SetSecurityInfoFunction setSecurityInfo = ::SetSecurityInfo;

void CopyAccessList(HANDLE from, HANDLE to) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (getSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (list && ::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        const SECURITY_INFORMATION kind =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        setSecurityInfo(to, SE_FILE_OBJECT, kind, nullptr, nullptr, list, nullptr);
    }
    ::LocalFree(descriptor);
}

// The new contents on their way: a hidden file beside the target that nobody else may open,
// removed again unless it has taken the target's place or is the only copy of what was saved.
class TemporaryFile {
public:
    TemporaryFile(const std::wstring& folder, const EFCreateError& refused) {
        for (int tries = 0; tries < 100; ++tries) {
            path_ = folder + TemporaryName();
            handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            if (::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        path_.clear();
        throw refused;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        Close();
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    HANDLE Get() const { return handle_; }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    enum class Outcome { Replaced, Refused, LeftBeside };
    // Puts the written file in place of `target`. Refused leaves the target as it was;
    // LeftBeside means that the replace failed half-way and the new contents are at
    // BesidePath(), and the old ones at OldBesidePath() when the system had moved them away.
    Outcome Replace(const std::wstring& target, bool existed) {
        Close();
        if (!existed) {
            if (!WithBriefHolds([&] {
                    return ::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
                })) {
                return Outcome::Refused;
            }
            path_.clear();
            return Outcome::Replaced;
        }
        // The old file goes to a name of ours: a replace that fails half-way with 1177 leaves
        // it there, under a name the system would choose otherwise and nobody would know.
        const std::wstring old = target + L".old-" + path_.substr(path_.size() - 6);
        if (WithBriefHolds([&] {
                return replaceFile(target.c_str(), path_.c_str(), old.c_str(),
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
            })) {
            path_.clear();
            RemoveOld(old);
            return Outcome::Replaced;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
            error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            return Outcome::Refused;
        }
        // Half-way: the old file may be gone, and the new contents are still under the
        // temporary name. They are put in place, or else left beside it, never deleted.
        if (WithBriefHolds([&] {
                return ::MoveFileExW(path_.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            })) {
            path_.clear();
            RemoveOld(old);
            return Outcome::Replaced;
        }
        // Left beside the target under a name that no save's clean-up takes, and shown.
        const std::wstring saved = target + L".saved-" + path_.substr(path_.size() - 6);
        if (::MoveFileExW(path_.c_str(), saved.c_str(), MOVEFILE_WRITE_THROUGH)) path_ = saved;
        ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        besidePath_ = std::exchange(path_, std::wstring());
        if (::GetFileAttributesW(old.c_str()) != INVALID_FILE_ATTRIBUTES) oldBesidePath_ = old;
        return Outcome::LeftBeside;
    }
    const std::wstring& BesidePath() const { return besidePath_; }
    const std::wstring& OldBesidePath() const { return oldBesidePath_; }

private:
    // The old contents once the new ones are in place; none is there when the system left
    // them where they were and the move replaced them.
    static void RemoveOld(const std::wstring& old) {
        WithBriefHolds(
            [&] { return ::DeleteFileW(old.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND; });
    }

    std::wstring path_;
    std::wstring besidePath_;
    std::wstring oldBesidePath_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

void UseReplaceFile(ReplaceFileFunction replace) {
    replaceFile = replace ? replace : ::ReplaceFileW;
}

void UseSecurityInfo(GetSecurityInfoFunction get, SetSecurityInfoFunction set) {
    getSecurityInfo = get ? get : ::GetSecurityInfo;
    setSecurityInfo = set ? set : ::SetSecurityInfo;
}

namespace {

// A save of the file at an absolute path: the system's sharing modes keep a reader or another
// save away from the held file, and the replace is ReplaceFileW's.
class WindowsSaveTarget final : public SaveTarget {
public:
    WindowsSaveTarget(std::wstring target, const EFCreateError& refused)
        : target_(std::move(target)),
          folder_(target_.substr(0, target_.find_last_of(L'\\') + 1)),
          refused_(refused) {}

    std::optional<FileIdentity> FilledIdentity() override {
        const auto identity = IdentityAt(target_);
        if (!identity || identity->size == 0) return std::nullopt;
        return identity;
    }
    bool ReadExisting(const std::function<void(std::string_view)>& take) override {
        // Shares reading only, as a statistic's reading does.
        const Handle file(
            ::CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
        std::vector<char> buffer(std::size_t{1} << 20);
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                            nullptr)) {
                return false;
            }
            if (got == 0) return true;
            take(std::string_view(buffer.data(), got));
        }
    }

    bool HoldExisting() override {
        // Held without sharing for the whole save, so that a reader or a save of another copy
        // of the program, or a read-only file, refuses it as creating it anew would.
        const bool opened = WithBriefHolds([&] {
            existing_ = Handle(::CreateFileW(target_.c_str(), GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return static_cast<bool>(existing_);
        });
        if (!opened) {
            if (::GetLastError() == ERROR_FILE_NOT_FOUND) return false;
            throw refused_;
        }
        if (!(old_ = InformationOf(existing_.Get()))) throw refused_;
        return true;
    }
    void RemoveStaleTemporaries() override { ziaci::RemoveStaleTemporaries(folder_); }
    void CreateTemporary() override {
        fresh_.emplace(folder_, refused_);
        if (existing_) CopyAccessList(existing_.Get(), fresh_->Get());
    }
    bool Write(std::string_view bytes) override { return WriteAll(fresh_->Get(), bytes); }
    bool Sync() override { return ::FlushFileBuffers(fresh_->Get()); }
    void Replace() override {
        existing_.Reset();  // a file still open cannot be replaced
        switch (fresh_->Replace(target_, old_.has_value())) {
            case TemporaryFile::Outcome::Replaced:
                break;
            case TemporaryFile::Outcome::Refused:
                throw refused_;
            case TemporaryFile::Outcome::LeftBeside: {
                std::string message = std::string(refused_.what()) + "; what was saved is in " +
                                      Shown(fresh_->BesidePath());
                if (!fresh_->OldBesidePath().empty()) {
                    message += ", and the file as it was is in " + Shown(fresh_->OldBesidePath());
                }
                throw EFCreateError(message);
            }
        }
        // The file keeps the attributes it had (a file the user hid stays hidden), and a new
        // one is a plain file, whichever attributes the system's replace gives it.
        constexpr DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD attributes = old_ ? (old_->dwFileAttributes & carried) : FILE_ATTRIBUTE_ARCHIVE;
        ::SetFileAttributesW(target_.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    }
    std::optional<FileIdentity> Identity() override { return IdentityAt(target_); }

private:
    std::wstring target_;
    std::wstring folder_;
    EFCreateError refused_;
    Handle existing_;
    std::optional<BY_HANDLE_FILE_INFORMATION> old_;
    std::optional<TemporaryFile> fresh_;
};

}  // namespace

std::unique_ptr<SaveTarget> OpenSystemSaveTarget(const QString& name,
                                                 const EFCreateError& refused) {
    return std::make_unique<WindowsSaveTarget>(Wide(QFileInfo(name).absoluteFilePath()), refused);
}

}  // namespace ziaci
