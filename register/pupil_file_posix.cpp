// The pupil file on POSIX systems: advisory locks stand for the sharing modes of Windows.
#include "pupil_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "temporary_name.h"

namespace ziaci {
namespace {

constexpr qsizetype MaxReadNameLength = 259;

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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
// that does not exist yet, as the kernel would follow it for this user. In a sticky folder
// that anyone may write to, a link that neither this user nor the folder's owner made may
// have been put there by another user to turn the save onto a file of this user's: it is
// refused (nullopt), whatever the system's own protection of such links says.
std::optional<std::string> FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        const std::string folder = DirectoryOf(path);
        struct stat in;
        if (::stat(folder.empty() ? "." : folder.c_str(), &in) != 0) return std::nullopt;
        if ((in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH) && st.st_uid != ::geteuid() &&
            st.st_uid != in.st_uid) {
            return std::nullopt;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : folder + target;
    }
    return path;  // a loop of links: opening it reports the failure
}

// Locks `fd` for a save or a clean-up. Where the file system has no locks at all (NFS without
// its lock service), saving without them loses nothing: the replace is one rename, a reader
// keeps the file it opened, and the clean-up removes only what it could lock, so nothing
// there. Only a lock that another holds refuses.
enum class Lock { Taken, Held, Unsupported, Failed };

Lock TryLock(int fd, int how) {
    if (::flock(fd, how | LOCK_NB) == 0) return Lock::Taken;
    switch (errno) {
        case EWOULDBLOCK:
            return Lock::Held;
        case ENOLCK:
        case EOPNOTSUPP:
        case ENOSYS:
            return Lock::Unsupported;
        default:
            return Lock::Failed;
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    // In steps, each reported, so that a long save can be shown and cancelled.
    constexpr std::size_t step = std::size_t{1} << 20;
    const std::uint64_t total = bytes.size();
    ReportProgress(0, total);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), step));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        ReportProgress(total - bytes.size(), total);
    }
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string TemporaryName(const std::string& folder) { return folder + NewTemporaryName(); }

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of killed saves from `folder`; a file that a running save of any
// copy of the program holds locked is left alone.
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        // Only plain files are opened: opening a device can do things of its own.
        struct stat seen {};
        if (::fstatat(at, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(seen.st_mode)) {
            continue;
        }
        constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
        Descriptor file(::openat(at, entry->d_name, O_RDONLY | flags));
        if (!file) file = Descriptor(::openat(at, entry->d_name, O_WRONLY | flags));
        struct stat held {};
        struct stat named {};
        if (!file || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Still the file that was locked, not one a new save has just put in its place.
        if (::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named)) {
            ::unlinkat(at, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The new contents on their way: a locked file in the target's folder, with no name while the
// file system allows that, so that a save killed while writing leaves nothing behind.
class TemporaryFile {
public:
    // Throws `refused` when the folder takes no new file.
    TemporaryFile(const std::string& folder, const EFCreateError& refused) : folder_(folder) {
        fd_ = Descriptor(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_) {
            // Nobody else can reach a file without a name; the lock is for the moment it has one.
            if (TryLock(fd_.Get(), LOCK_EX) == Lock::Failed) throw refused;
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw refused;
        CreateNamed(refused);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!name_.empty()) ::unlink(name_.c_str());
    }

    int Get() const { return fd_.Get(); }

    // Puts the written file in place of `path` in one step; false when the system refuses.
    bool Replace(const std::string& path) {
        if (name_.empty() && !Link()) return false;
        if (::rename(name_.c_str(), path.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    // A named file is locked right after it is made; one that another save's clean-up took
    // in that moment is left to that clean-up, and a new one made, a bounded number of times.
    void CreateNamed(const EFCreateError& refused) {
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = TemporaryName(folder_);
            Descriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd) {
                if (errno == EEXIST) continue;
                throw refused;
            }
            const Lock lock = TryLock(fd.Get(), LOCK_EX);
            if (lock == Lock::Failed) {
                ::unlink(name.c_str());
                throw refused;
            }
            struct stat held {};
            struct stat named {};
            if (lock != Lock::Held && ::fstat(fd.Get(), &held) == 0 &&
                ::stat(name.c_str(), &named) == 0 && SameFile(held, named)) {
                fd_ = std::move(fd);
                name_ = std::move(name);
                return;
            }
        }
        throw refused;
    }

    // Gives the finished file a temporary name beside its target, where rename can take it.
    bool Link() {
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.Get());
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = TemporaryName(folder_);
            // Linking by descriptor needs a capability that most users lack; /proc does not.
            if (::linkat(fd_.Get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(),
                                             AT_SYMLINK_FOLLOW) == 0)) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    std::string folder_;
    Descriptor fd_;
    std::string name_;  // empty while the file has no name of its own
};

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim),
            Nanoseconds(st.st_ctim)};
}

// True when `user` is a member of `group`, by the user database.
bool InGroup(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return false;
    }
    if (found->pw_gid == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The replacing file takes the replaced one's group and permission bits, so that a file a
// class shares stays shared. A save by another member of the group makes the saver the
// owner: it goes on only when the old owner keeps every right through the group; otherwise
// the save would take the file from its owner, and is refused.
bool TakeOver(int fd, const struct stat& old) {
    const uid_t me = ::geteuid();
    if (me == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    } else if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        if (old.st_uid != me) return false;
    } else if (old.st_uid != me) {
        const mode_t ownerRights = (old.st_mode >> 6) & 7;
        const mode_t groupRights = (old.st_mode >> 3) & 7;
        if ((ownerRights & ~groupRights) != 0 || !InGroup(old.st_uid, old.st_gid)) return false;
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

std::optional<FileIdentity> FilledFileAt(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    struct stat st;
    if (::stat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size == 0) {
        return std::nullopt;
    }
    return IdentityOf(st);
}

FileIdentity WritePupilFile(const QString& name, std::string_view bytes) {
    // Past a file-size limit the system stops the process unless told otherwise; then the
    // write fails, and the save with it, as on a full disk.
    static const bool fileSizeSignalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)fileSizeSignalIgnored;

    const auto cannotCreate = [&name] {
        return EFCreateError("Cannot create file " + name.toStdString());
    };
    if (name.isEmpty()) throw cannotCreate();
    const std::optional<std::string> followed = FollowLinks(QFile::encodeName(name).toStdString());
    if (!followed) throw cannotCreate();
    const std::string& path = *followed;
    const std::string folder = DirectoryOf(path);

    // The existing file is opened for writing so that a read-only file is refused as it would
    // be by creating it anew, and so that a save or read of another copy of the program, which
    // holds a lock on it, is never written over.
    struct stat existing {};
    Descriptor target(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (target) {
        if (::fstat(target.Get(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
            throw cannotCreate();
        }
        const Lock lock = TryLock(target.Get(), LOCK_EX);
        if (lock == Lock::Held || lock == Lock::Failed) throw cannotCreate();
    } else if (errno != ENOENT) {
        throw cannotCreate();
    }

    RemoveStaleTemporaries(folder);

    // The new contents replace the target only once every byte is on the disk: a failed save
    // leaves the previous file as it was. The file is never rewritten where it stands, so a
    // folder that takes no new file refuses the save.
    TemporaryFile fresh(folder, cannotCreate());
    if (target ? !TakeOver(fresh.Get(), existing) : ::fchmod(fresh.Get(), NewFileMode()) != 0) {
        throw cannotCreate();
    }
    if (!WriteAll(fresh.Get(), bytes) || ::fsync(fresh.Get()) != 0) {
        throw EWriteError("Stream write error");
    }
    if (!fresh.Replace(path)) throw cannotCreate();
    // Taken after the rename, which moves the file's change time.
    struct stat written {};
    ::fstat(fresh.Get(), &written);
    // Makes the rename itself durable; a folder that cannot be synced loses nothing else.
    Descriptor folderFd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd) ::fsync(folderFd.Get());
    return IdentityOf(written);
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

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Other programs may write a file that this one reads (locks here are advisory), so the source
// remembers the file's state at opening and how far it was read, to tell afterwards whether
// what was read is one version of the file.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void SetOpened(const struct stat& st) {
        opened_ = st;
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_.Get(), buffer, size);
            if (n >= 0) {
                done_ += static_cast<std::uint64_t>(n);
                ReachedTo(done_);
                // A file that grows while it is read is past its known size: then unknown.
                ReportProgress(done_, done_ <= size_ ? size_ : 0);
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) throw EInOutError(CodeOf(errno, path_));
        }
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::pread(fd_.Get(), buffer, size, static_cast<off_t>(offset));
            if (n >= 0) {
                ReachedTo(offset + static_cast<std::uint64_t>(n));
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) throw EInOutError(CodeOf(errno, path_));
        }
    }
    bool ChangedSinceOpened() const override {
        struct stat now {};
        if (::fstat(fd_.Get(), &now) != 0) return false;
        const auto size = static_cast<std::uint64_t>(now.st_size);
        if (size == 0 && size_ == 0) return false;  // a size the system does not tell
        if (size < furthest_.load()) return true;   // cut below what was read
        // Written where it stands: its times moved, and it did not grow at its end. The change
        // time is the kernel's own, which no program can set back; it also moves when the
        // file is renamed over or its rights change, which leave its bytes alone.
        const bool sameMetadata = now.st_nlink == opened_.st_nlink &&
                                  now.st_mode == opened_.st_mode && now.st_uid == opened_.st_uid &&
                                  now.st_gid == opened_.st_gid;
        const bool written = !SameTime(now.st_mtim, opened_.st_mtim) ||
                             (!SameTime(now.st_ctim, opened_.st_ctim) && sameMetadata);
        return written && size <= static_cast<std::uint64_t>(opened_.st_size);
    }

private:
    void ReachedTo(std::uint64_t end) {
        // The parts of a large file are read on several threads.
        std::uint64_t seen = furthest_.load(std::memory_order_relaxed);
        while (end > seen && !furthest_.compare_exchange_weak(seen, end)) {
        }
    }

    Descriptor fd_;
    std::string path_;
    struct stat opened_ {};
    std::uint64_t size_ = 0;  // 0 when the system does not tell, as for files in /proc
    std::uint64_t done_ = 0;
    std::atomic<std::uint64_t> furthest_{0};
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
    source->SetOpened(st);
    return source;
}

}  // namespace ziaci
