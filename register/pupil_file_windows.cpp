// The pupil file on Windows: the system's sharing modes keep a save and the readers apart,
// and its own error codes are the codes of EInOutError.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>

#include "errors.h"
#include "progress.h"
#include "pupil_file.h"
#include "temporary_name.h"

namespace ziaci {
namespace {

constexpr qsizetype MaxReadNameLength = 259;

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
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

std::wstring Wide(const QString& name) { return QDir::toNativeSeparators(name).toStdWString(); }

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

bool WriteAll(HANDLE file, std::string_view bytes) {
    // In steps, each reported, so that a long save can be shown and cancelled.
    constexpr std::size_t step = std::size_t{1} << 20;
    const std::uint64_t total = bytes.size();
    ReportProgress(0, total);
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size(), step));
        if (!::WriteFile(file, bytes.data(), size, &written, nullptr) || written != size) {
            return false;
        }
        bytes.remove_prefix(written);
        ReportProgress(total - bytes.size(), total);
    }
    return true;
}

// The new contents on their way: a file beside the target that nobody else may open, removed
// again unless it has taken the target's place.
class TemporaryFile {
public:
    TemporaryFile(const std::wstring& folder, const EFCreateError& refused) {
        for (;;) {
            path_ = folder + TemporaryName();
            handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            if (::GetLastError() != ERROR_FILE_EXISTS) throw refused;
        }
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
    // Puts the written file in place of `target`; false when the system refuses.
    bool Replace(const std::wstring& target, bool existed) {
        if (!existed) {
            // A new pupil file takes the temporary file's attributes: it must not stay hidden.
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) {
                return false;
            }
        }
        Close();
        // ReplaceFileW keeps the old file's attributes and permissions, as a save should.
        const bool done =
            existed ? ::ReplaceFileW(target.c_str(), path_.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                    : ::MoveFileExW(path_.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (done) path_.clear();
        return done;
    }

private:
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

void WritePupilFile(const QString& name, std::string_view bytes) {
    const auto cannotCreate = [&name] {
        return EFCreateError("Cannot create file " + name.toStdString());
    };
    if (name.isEmpty()) throw cannotCreate();
    const std::wstring target = Wide(QFileInfo(name).absoluteFilePath());
    const std::wstring folder = target.substr(0, target.find_last_of(L'\\') + 1);

    // The existing file is held without sharing for the whole save: a reader or a save of
    // another copy of the program, or a read-only file, refuses it as creating it anew would.
    Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing && ::GetLastError() != ERROR_FILE_NOT_FOUND) throw cannotCreate();
    if (existing && ::GetFileType(existing.Get()) != FILE_TYPE_DISK) throw cannotCreate();

    RemoveStaleTemporaries(folder);
    // The new contents replace the target only once every byte is on the disk: a failed save
    // leaves the previous file as it was.
    TemporaryFile fresh(folder, cannotCreate());
    if (!WriteAll(fresh.Get(), bytes) || !::FlushFileBuffers(fresh.Get())) {
        throw EWriteError("Stream write error");
    }
    const bool existed = static_cast<bool>(existing);
    existing.Reset();  // a file still open cannot be replaced
    if (!fresh.Replace(target, existed)) throw cannotCreate();
}

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::ReadFile(handle_.Get(), buffer, wanted, &got, nullptr)) {
            throw EInOutError(static_cast<int>(::GetLastError()));
        }
        done_ += got;
        ReportProgress(done_, done_ <= size_ ? size_ : 0);
        return got;
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        // A read at an offset moves the handle's position; the stream's is put back after.
        LARGE_INTEGER here{};
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(handle_.Get(), zero, &here, FILE_CURRENT)) {
            throw EInOutError(static_cast<int>(::GetLastError()));
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        const bool read = ::ReadFile(handle_.Get(), buffer, wanted, &got, &at) != 0;
        const DWORD error = ::GetLastError();
        ::SetFilePointerEx(handle_.Get(), here, nullptr, FILE_BEGIN);
        if (!read && error != ERROR_HANDLE_EOF) throw EInOutError(static_cast<int>(error));
        return read ? got : 0;
    }

private:
    Handle handle_;
    std::uint64_t size_;
    std::uint64_t done_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenPupilFile(const QString& name) {
    if (name.isEmpty()) throw EInOutError(IoCode::InvalidHandle);
    if (name.toUcs4().size() > MaxReadNameLength) throw EInOutError(IoCode::NameTooLong);
    // Shares reading only: a save, which needs the file to itself, is refused meanwhile.
    Handle file(::CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr));
    if (!file) throw EInOutError(static_cast<int>(::GetLastError()));
    // A device or a pipe is no pupil file; some never end.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) throw EInOutError(IoCode::AccessDenied);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) throw EInOutError(static_cast<int>(::GetLastError()));
    return std::make_unique<FileSource>(file.Release(), static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace ziaci
