// The pupil file's bytes on Windows: the reader shares reading only, so that no other program
// writes the file while it is read, and the system's own error codes are those of EInOutError.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "errors.h"
#include "file/byte_source.h"
#include "file/system_file.h"
#include "file/windows_file.h"

namespace ziaci {
namespace {

// Each reading thread reads through a handle of its own, opened again from the first
// (ReOpenFile: the same file, whatever is renamed over its name meanwhile): one handle for
// synchronous reads takes its reads in turn.
class FileSource final : public ByteSource {
public:
    FileSource(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        ThreadFile& file = CallersFile();
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD got = 0;
        BOOL read;
        if (offset == file.at) {
            // On from the handle's own position: under Wine a read given its offset took 1.35
            // times as long as one that goes on, most of a step's cost.
            read = ::ReadFile(file.handle.Get(), buffer, wanted, &got, nullptr);
        } else {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            read = ::ReadFile(file.handle.Get(), buffer, wanted, &got, &at);
        }
        if (!read) {
            const DWORD error = ::GetLastError();
            file.at = UINT64_MAX;
            if (error == ERROR_HANDLE_EOF) return 0;
            throw EInOutError(static_cast<int>(error));
        }
        // A synchronous handle's position follows its reads, given an offset or not.
        file.at = offset + got;
        return got;
    }

private:
    struct ThreadFile {
        std::thread::id thread;
        Handle handle;
        std::uint64_t at = UINT64_MAX;  // the handle's position, when known
    };

    // The calling thread's, which it alone uses; in a deque, so that it stays where it is while
    // other threads' are added.
    ThreadFile& CallersFile() {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto id = std::this_thread::get_id();
        for (ThreadFile& file : threads_) {
            if (file.thread == id) return file;
        }
        Handle again(
            ::ReOpenFile(handle_.Get(), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN));
        if (!again) throw EInOutError(static_cast<int>(::GetLastError()));
        return threads_.emplace_back(ThreadFile{id, std::move(again)});
    }

    Handle handle_;
    std::uint64_t size_;
    std::mutex mutex_;
    std::deque<ThreadFile> threads_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenSystemFile(const QString& name) {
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
