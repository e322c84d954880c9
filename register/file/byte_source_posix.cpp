// The pupil file's bytes on POSIX systems: a shared advisory lock stands for the sharing mode
// of Windows, and the file's state at opening tells afterwards whether another program wrote
// it meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "file/byte_source.h"
#include "file/posix_file.h"
#include "file/system_file.h"

namespace ziaci {
namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CodeOf(int error, const std::string& path) {
    switch (error) {
        case ENOENT: {
            const std::string folder = DirectoryOf(path);
            struct stat st;
            if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
                return IoCode::PathNotFound;
            }
            return IoCode::FileNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return IoCode::PathNotFound;
        case EMFILE:
        case ENFILE:
            return IoCode::TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
            return IoCode::AccessDenied;
        case EWOULDBLOCK:
            return IoCode::SharingViolation;
        default:
            return IoCode::SystemCodeBase + error;
    }
}

// Other programs may write a file that this one reads (locks here are advisory), so the source
// remembers the file's state at opening, to tell afterwards whether what was read is one
// version of the file.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override {
        if (mapped_) ::munmap(mapped_, size_);
    }
    void SetOpened(const struct stat& st) {
        opened_ = st;
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::pread(fd_.Get(), buffer, size, static_cast<off_t>(offset));
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw EInOutError(CodeOf(errno, path_));
        }
    }
    std::optional<FileIdentity> IdentityAtOpening() const override { return IdentityOf(opened_); }
    bool ChangedSinceOpened() const override {
        struct stat now {};
        if (::fstat(fd_.Get(), &now) != 0) return false;
        // Every write moves the modification time or, where the writer set that back, the change
        // time, which is the kernel's own and no program can set back. The change time also
        // moves when another file is renamed over this one's name (which unlinks it) or its
        // rights change, which leave its bytes alone. A file that grew may have been cut and
        // written anew before it grew (cp, editors): growth is no proof of an append.
        const bool sameMetadata = now.st_nlink == opened_.st_nlink &&
                                  now.st_mode == opened_.st_mode && now.st_uid == opened_.st_uid &&
                                  now.st_gid == opened_.st_gid;
        if (now.st_size != opened_.st_size ||
            Nanoseconds(now.st_mtim) != Nanoseconds(opened_.st_mtim) ||
            (Nanoseconds(now.st_ctim) != Nanoseconds(opened_.st_ctim) && sameMetadata)) {
            return true;
        }
        // A file written beside and renamed over the name (a careful editor, a sync client) is
        // the version the writer leaves: the answer is that file's, not the one read.
        const std::optional<FileAtName> named = AtName();
        return !named || !SameFile(named->identity, IdentityOf(opened_));
    }
    std::optional<FileAtName> AtName() const override {
        struct stat named {};
        if (::stat(path_.c_str(), &named) != 0) return std::nullopt;
        return FileAtName{IdentityOf(named), static_cast<std::uint64_t>(named.st_blocks) * 512};
    }
    bool InMemory(std::uint64_t offset, std::uint64_t size) override {
        const std::uint64_t end = std::min(offset + size, size_);
        if (offset >= end) return true;
        // The system tells of a mapping's pages; mapped, never touched, none is read.
        if (!mapped_) {
            void* const at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_.Get(), 0);
            if (at == MAP_FAILED) return true;
            mapped_ = static_cast<char*>(at);
        }
        static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        const std::uint64_t from = offset / page * page;
        pages_.resize((end - from + page - 1) / page);
        if (::mincore(mapped_ + from, end - from, pages_.data()) != 0) return true;
        return std::all_of(pages_.begin(), pages_.end(), [](unsigned char p) { return p & 1; });
    }

private:
    Descriptor fd_;
    std::string path_;
    struct stat opened_ {};
    std::uint64_t size_ = 0;  // 0 when the system does not tell, as for files in /proc
    char* mapped_ = nullptr;  // all of it, for InMemory
    std::vector<unsigned char> pages_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenSystemFile(const QString& name) {
    std::string path = QFile::encodeName(name).toStdString();

    // Non-blocking, so that a named pipe without a writer cannot hold the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw EInOutError(CodeOf(errno, path));
    auto source = std::make_unique<FileSource>(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) throw EInOutError(CodeOf(errno, path));
    // A folder or a device is no pupil file; some devices never end.
    if (!S_ISREG(st.st_mode)) throw EInOutError(IoCode::AccessDenied);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        throw EInOutError(IoCode::SharingViolation);
    }
    source->SetOpened(st);
    return source;
}

}  // namespace ziaci
