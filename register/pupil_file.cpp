#include "pupil_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <string>

#include "errors.h"

namespace ziaci {
namespace {

constexpr qsizetype MaxReadNameLength = 259;

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false when the system reports an error (on some file systems the last
    // buffered bytes fail only here).
    bool Reset() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save really replaces: a symbolic link is followed to its target, even a target
// that does not exist yet.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirectoryOf(path) + target;
    }
    return path;  // a loop of links: opening it reports the failure
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Used only when the folder refuses new files but the file itself may be written. Not atomic:
// room is reserved first, so a full disk is found before the old contents are touched, but a
// failure after that leaves the file partly rewritten.
void WriteInPlace(int fd, std::string_view bytes) {
    const off_t size = static_cast<off_t>(bytes.size());
    if (size > 0) {
        const int rc = ::posix_fallocate(fd, 0, size);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) throw EWriteError("Stream write error");
    }
    if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes) || ::ftruncate(fd, size) != 0 ||
        ::fsync(fd) != 0) {
        throw EWriteError("Stream write error");
    }
}

}  // namespace

void WritePupilFile(const QString& name, std::string_view bytes) {
    const auto cannotCreate = [&name] {
        return EFCreateError("Cannot create file " + name.toStdString());
    };
    if (name.isEmpty()) throw cannotCreate();
    const std::string path = FollowLinks(QFile::encodeName(name).toStdString());

    // The existing file is opened for writing so that a read-only file is refused as it would
    // be by creating it anew, and so that a save or read of another copy of the program, which
    // holds a lock on it, is never written over.
    struct stat existing {};
    Descriptor target(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (target) {
        if (::fstat(target.Get(), &existing) != 0 || !S_ISREG(existing.st_mode) ||
            ::flock(target.Get(), LOCK_EX | LOCK_NB) != 0) {
            throw cannotCreate();
        }
    } else if (errno != ENOENT) {
        throw cannotCreate();
    }

    // The new contents go to a temporary file beside the target, which replaces it only once
    // every byte is on the disk: a failed save leaves the previous file as it was.
    std::string temporary = DirectoryOf(path) + ".ziaci-XXXXXX";
    Descriptor fresh(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fresh) {
        if (target && (errno == EACCES || errno == EPERM)) {
            WriteInPlace(target.Get(), bytes);
            return;
        }
        throw cannotCreate();
    }
    const auto discard = [&] {
        fresh.Reset();
        ::unlink(temporary.c_str());
    };
    const mode_t mode = target ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(fresh.Get(), mode) != 0 || !WriteAll(fresh.Get(), bytes) ||
        ::fsync(fresh.Get()) != 0 || !fresh.Reset()) {
        discard();
        throw EWriteError("Stream write error");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        discard();
        throw cannotCreate();
    }
    // Makes the rename itself durable; a folder that cannot be synced loses nothing else.
    Descriptor folder(::open(DirectoryOf(path).empty() ? "." : DirectoryOf(path).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.Get());
}

namespace {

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

class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_.Get(), buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw EInOutError(CodeOf(errno, path_));
        }
    }

private:
    Descriptor fd_;
    std::string path_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenPupilFile(const QString& name) {
    // An empty name stands for the standard input, which a windowed program does not have.
    if (name.isEmpty()) throw EInOutError(IoCode::InvalidHandle);
    if (name.toUcs4().size() > MaxReadNameLength) throw EInOutError(IoCode::NameTooLong);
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
    return source;
}

}  // namespace ziaci
