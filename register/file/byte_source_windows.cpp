// The pupil file's bytes on Windows. The reader shares reading only, so that no Windows program
// writes the file while it is read; a writer that the share mode does not stop (a process on a
// share's server, over NFS, a Linux process beside Wine) shows in the file's size and times, told
// at opening and compared at the end, as on POSIX. The system's own error codes are those of
// EInOutError.
#include "file/byte_source_windows.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "errors.h"
#include "file/byte_source.h"
#include "file/system_file.h"
#include "file/windows_file.h"

namespace ziaci {
namespace {

ReOpenFileFunction reOpenFile = ::ReOpenFile;

// Each reading thread reads through a handle of its own, opened again from the first: one handle
// for synchronous reads takes its reads in turn. A handle opened again that is not of the file
// opened (Wine opens it again by its name, where another file may stand now) is dropped, and
// that thread reads through the first handle, in turn with the others that do.
class FileSource final : public ByteSource {
public:
    FileSource(Handle handle, std::wstring path, std::uint64_t size,
               std::optional<FileIdentity> opened)
        : handle_(std::move(handle)),
          path_(std::move(path)),
          size_(size),
          opened_(opened),
          openedIndex_(FileIndexOf(handle_.Get())) {}
    std::uint64_t Size() const override { return size_; }
    std::optional<FileIdentity> IdentityAtOpening() const override { return opened_; }
    bool ChangedSinceOpened() const override {
        if (!opened_) return false;
        const std::optional<FileIdentity> now = IdentityOnVolume(handle_.Get(), opened_->volume);
        if (!now) return false;
        // Every write moves the last-write time or, where the writer set that back, the change
        // time, which the system keeps itself; a file that grew may have been cut and written
        // anew first.
        if (now->size != opened_->size || now->modified != opened_->modified ||
            now->changed != opened_->changed) {
            return true;
        }
        if (!openedIndex_) {
            const std::optional<FileIdentity> named = IdentityAt(path_);
            return !named || !SameFile(*named, *opened_);
        }
        const std::optional<FileIdentity> named = IdentityAt(path_, opened_->volume);
        return !named || named->file != *openedIndex_;
    }
    // A cut is one step of NTFS's: the bytes it holds are no sign of one under way.
    std::optional<FileAtName> AtName() const override {
        const std::optional<FileIdentity> named =
            IdentityAt(path_, opened_ ? std::optional(opened_->volume) : std::nullopt);
        if (!named) return std::nullopt;
        return FileAtName{*named, 0};
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        ThreadFile& file = CallersFile();
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!file.handle) {
            const std::lock_guard<std::mutex> lock(firstHandle_);
            return Read(handle_.Get(), offset, buffer, wanted, nullptr);
        }
        return Read(file.handle.Get(), offset, buffer, wanted, &file.at);
    }

private:
    struct ThreadFile {
        std::thread::id thread;
        Handle handle;                  // none: the first handle
        std::uint64_t at = UINT64_MAX;  // the handle's position, when known
    };

    // Reads at `offset` through `handle`; `at`, if given, is the handle's position, kept.
    static std::size_t Read(HANDLE handle, std::uint64_t offset, char* buffer, DWORD wanted,
                            std::uint64_t* at) {
        DWORD got = 0;
        BOOL read;
        if (at && offset == *at) {
            // On from the handle's own position: under Wine a read given its offset took 1.35
            // times as long as one that goes on, most of a step's cost.
            read = ::ReadFile(handle, buffer, wanted, &got, nullptr);
        } else {
            OVERLAPPED place{};
            place.Offset = static_cast<DWORD>(offset);
            place.OffsetHigh = static_cast<DWORD>(offset >> 32);
            read = ::ReadFile(handle, buffer, wanted, &got, &place);
        }
        if (!read) {
            const DWORD error = ::GetLastError();
            if (at) *at = UINT64_MAX;
            if (error == ERROR_HANDLE_EOF) return 0;
            throw EInOutError(static_cast<int>(error));
        }
        // A synchronous handle's position follows its reads, given an offset or not.
        if (at) *at = offset + got;
        return got;
    }

    // The calling thread's, which it alone uses; in a deque, so that it stays where it is while
    // other threads' are added. Opened and checked outside the lock, so that the threads of a
    // reading open theirs at once.
    ThreadFile& CallersFile() {
        const auto id = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(threads_);
            for (ThreadFile& file : files_) {
                if (file.thread == id) return file;
            }
        }
        Handle again(
            reOpenFile(handle_.Get(), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN));
        if (!again) throw EInOutError(static_cast<int>(::GetLastError()));
        // The file ID alone: the name the handle is opened by again is on the volume opened.
        if (opened_ && (!openedIndex_ || FileIndexOf(again.Get()) != openedIndex_)) again.Reset();
        const std::lock_guard<std::mutex> lock(threads_);
        return files_.emplace_back(ThreadFile{id, std::move(again)});
    }

    Handle handle_;
    std::wstring path_;
    std::uint64_t size_;
    std::optional<FileIdentity> opened_;
    // Its file ID as FileIndexOf tells it, to which the IDs of the handles opened again and of
    // the file at its name are compared, each told the same way.
    std::optional<std::uint64_t> openedIndex_;
    std::mutex threads_;
    std::deque<ThreadFile> files_;
    std::mutex firstHandle_;
};

}  // namespace

void UseReOpenFile(ReOpenFileFunction reopen) { reOpenFile = reopen ? reopen : ::ReOpenFile; }

std::unique_ptr<ByteSource> OpenSystemFile(const QString& name) {
    std::wstring path = Wide(name);
    // Shares reading only: a save, which needs the file to itself, is refused meanwhile.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) throw EInOutError(static_cast<int>(::GetLastError()));
    // A device or a pipe is no pupil file; some never end.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) throw EInOutError(IoCode::AccessDenied);
    const std::optional<FileIdentity> opened = IdentityOf(file.Get());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) throw EInOutError(static_cast<int>(::GetLastError()));
    return std::make_unique<FileSource>(std::move(file), std::move(path),
                                        static_cast<std::uint64_t>(size.QuadPart), opened);
}

}  // namespace ziaci
