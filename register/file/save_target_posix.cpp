// The save of the pupil file on POSIX systems: advisory locks stand for the sharing modes of
// Windows, and the name's path is walked a step at a time from a folder the save holds.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "file/posix_file.h"
#include "file/save.h"
#include "file/save_target.h"
#include "file/temporary_name.h"

namespace ziaci {
namespace {

// The steps of a path, in order; an empty one stands for a slash at the end.
std::deque<std::string> StepsOf(const std::string& path) {
    std::deque<std::string> steps;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
        if (slash > from) steps.emplace_back(path, from, slash - from);
    }
    steps.emplace_back(path, from);
    return steps;
}

constexpr int PathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A link is followed as the kernel follows it, except that a link in a sticky folder anyone
// may write to (/tmp, a class's drop folder), made neither by this user nor by the folder's
// owner, may have been put there by another user to turn the save onto a file of this
// user's: refused, whatever the system's own protection of such links (protected_symlinks)
// says, and at every step of the path, as that protection applies.
bool MayFollow(int folder, const struct stat& link) {
    struct stat in {};
    if (::fstat(folder, &in) != 0) return false;
    const bool shared = (in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == in.st_uid;
}

// Resolves `path` one step at a time, following every link, holding each folder reached, so
// that what the save then does happens in the folder that was looked at. The folder of the
// last step and that step's name (a file there, or none yet); nothing where no save may go:
// a link refused, a folder missing, or a path that names a folder.
std::optional<std::pair<Descriptor, std::string>> Walk(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::deque<std::string> steps = StepsOf(path);
    Descriptor at(::open(path.front() == '/' ? "/" : ".", PathFlags));
    for (int links = 0; at && !steps.empty();) {
        const std::string step = std::move(steps.front());
        steps.pop_front();
        const bool last = steps.empty();
        if (step.empty() || step == "." || step == "..") {
            if (last) return std::nullopt;
            if (step == "..") at = Descriptor(::openat(at.Get(), "..", PathFlags));
            continue;
        }
        struct stat st {};
        if (::fstatat(at.Get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) return std::pair(std::move(at), step);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40 || !MayFollow(at.Get(), st)) return std::nullopt;
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1,
                               '\0');
            const ssize_t n = ::readlinkat(at.Get(), step.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) == target.size()) return std::nullopt;
            target.resize(static_cast<std::size_t>(n));
            std::deque<std::string> then = StepsOf(target);
            steps.insert(steps.begin(), then.begin(), then.end());
            if (target.front() == '/') at = Descriptor(::open("/", PathFlags));
            continue;
        }
        if (last) return std::pair(std::move(at), step);
        if (!S_ISDIR(st.st_mode)) return std::nullopt;
        at = Descriptor(::openat(at.Get(), step.c_str(), PathFlags | O_NOFOLLOW));
    }
    return std::nullopt;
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

// Writes the bytes by the system's write, in steps that tell their progress.
bool WriteAll(int fd, std::string_view bytes) {
    return WriteInSteps(bytes, [fd](const char* data, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    });
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of killed saves from `folder`; a file that a running save of any
// copy of the program holds locked is left alone.
void RemoveStaleTemporaries(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        // Only plain files are opened: opening a device can do things of its own.
        struct stat seen {};
        if (::fstatat(folder, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(seen.st_mode)) {
            continue;
        }
        constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
        Descriptor file(::openat(folder, entry->d_name, O_RDONLY | flags));
        if (!file) file = Descriptor(::openat(folder, entry->d_name, O_WRONLY | flags));
        struct stat held {};
        struct stat named {};
        if (!file || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Still the file that was locked, not one a new save has just put in its place.
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The new contents on their way: a locked file in the target's folder, with no name while the
// file system allows that, so that a save killed while writing leaves nothing behind.
class TemporaryFile {
public:
    // Throws `refused` when the folder takes no new file.
    TemporaryFile(int folder, const EFCreateError& refused) : folder_(folder) {
        fd_ = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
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
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }

    int Get() const { return fd_.Get(); }

    // Puts the written file in place of `name` in one step; false when the system refuses.
    bool Replace(const std::string& name) {
        if (name_.empty() && !Link()) return false;
        if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    // A named file is locked right after it is made; one that another save's clean-up took
    // in that moment is left to that clean-up, and a new one made, a bounded number of times.
    void CreateNamed(const EFCreateError& refused) {
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = NewTemporaryName();
            Descriptor fd(::openat(folder_, name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!fd) {
                if (errno == EEXIST) continue;
                throw refused;
            }
            const Lock lock = TryLock(fd.Get(), LOCK_EX);
            if (lock == Lock::Failed) {
                ::unlinkat(folder_, name.c_str(), 0);
                throw refused;
            }
            struct stat held {};
            struct stat named {};
            if (lock != Lock::Held && ::fstat(fd.Get(), &held) == 0 &&
                ::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(held, named)) {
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
            std::string name = NewTemporaryName();
            // Linking by descriptor needs a capability that most users lack; /proc does not.
            if (::linkat(fd_.Get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && ::linkat(AT_FDCWD, procPath.c_str(), folder_, name.c_str(),
                                             AT_SYMLINK_FOLLOW) == 0)) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int folder_;
    Descriptor fd_;
    std::string name_;  // empty while the file has no name of its own
};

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

// True right after a call that failed because the file system keeps no owners or rights (FAT
// through FUSE says so): there are none to keep, and the save goes on without them.
bool NoRightsKept() { return errno == ENOSYS || errno == EOPNOTSUPP; }

// The replacing file takes the replaced one's group and permission bits, so that a file a
// class shares stays shared. A save by another member of the group makes the saver the
// owner: it goes on only when the old owner keeps every right through the group; otherwise
// the save would take the file from its owner, and is refused.
bool TakeOver(int fd, const struct stat& old) {
    const uid_t me = ::geteuid();
    if (me == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && !NoRightsKept()) return false;
    } else if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        if (old.st_uid != me && !NoRightsKept()) return false;
    } else if (old.st_uid != me) {
        const mode_t ownerRights = (old.st_mode >> 6) & 7;
        const mode_t groupRights = (old.st_mode >> 3) & 7;
        if ((ownerRights & ~groupRights) != 0 || !InGroup(old.st_uid, old.st_gid)) return false;
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 || NoRightsKept();
}

// The replaced file's extended attributes on the replacing one: its POSIX ACL (a colleague given
// rights in a class's folder) among them, as the owner and mode are kept. What the file system
// has none of, or refuses to set (a label that only the system gives), the save goes on
// without, as it does without owners on FAT.
void CopyExtendedAttributes(int from, int to) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size <= 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = ::flistxattr(from, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            break;
        }
        if (errno != ERANGE) return;  // the list grew meanwhile: asked again
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* const name = names.data() + at;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

// A save in the folder that the walk of the name's path reached, every step done relative to
// that folder, so that a link put on the path meanwhile cannot turn it elsewhere.
class PosixSaveTarget final : public SaveTarget {
public:
    PosixSaveTarget(Descriptor folder, std::string name, const EFCreateError& refused)
        : folder_(std::move(folder)), name_(std::move(name)), refused_(refused) {}

    std::optional<FileIdentity> FilledIdentity() override {
        struct stat st {};
        if (::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_size == 0) {
            return std::nullopt;
        }
        return IdentityOf(st);
    }
    bool ReadExisting(const std::function<void(std::string_view)>& take) override {
        const Descriptor file(::openat(folder_.Get(), name_.c_str(),
                                       O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        struct stat st {};
        if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        std::vector<char> buffer(std::size_t{1} << 20);
        for (;;) {
            const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
    }

    bool HoldExisting() override {
        // Opened for writing, so that a read-only file is refused; not through a link that
        // took the walked name's place since.
        existing_ = Descriptor(::openat(folder_.Get(), name_.c_str(),
                                        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!existing_) {
            if (errno == ENOENT) return false;
            throw refused_;
        }
        if (::fstat(existing_.Get(), &old_) != 0 || !S_ISREG(old_.st_mode)) throw refused_;
        const Lock lock = TryLock(existing_.Get(), LOCK_EX);
        if (lock == Lock::Held || lock == Lock::Failed) throw refused_;
        return true;
    }
    void RemoveStaleTemporaries() override { ziaci::RemoveStaleTemporaries(folder_.Get()); }
    void CreateTemporary() override {
        fresh_.emplace(folder_.Get(), refused_);
        if (existing_ ? !TakeOver(fresh_->Get(), old_)
                      : ::fchmod(fresh_->Get(), NewFileMode()) != 0 && !NoRightsKept()) {
            throw refused_;
        }
        if (existing_) CopyExtendedAttributes(existing_.Get(), fresh_->Get());
    }
    bool Write(std::string_view bytes) override { return WriteAll(fresh_->Get(), bytes); }
    bool Sync() override { return ::fsync(fresh_->Get()) == 0; }
    void Replace() override {
        if (!fresh_->Replace(name_)) throw refused_;
        // Makes the rename itself durable; a folder that cannot be synced loses nothing else.
        Descriptor synced(::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (synced) ::fsync(synced.Get());
    }
    std::optional<FileIdentity> Identity() override {
        // Of the file put in place, after the rename, which moves its change time.
        struct stat written {};
        if (::fstat(fresh_->Get(), &written) != 0) return std::nullopt;
        return IdentityOf(written);
    }

private:
    Descriptor folder_;
    std::string name_;
    EFCreateError refused_;
    Descriptor existing_;
    struct stat old_ {};
    std::optional<TemporaryFile> fresh_;
};

}  // namespace

std::unique_ptr<SaveTarget> OpenSystemSaveTarget(const QString& name,
                                                 const EFCreateError& refused) {
    // Past a file-size limit the system stops the process unless told otherwise; then the
    // write fails, and the save with it, as on a full disk.
    static const bool fileSizeSignalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)fileSizeSignalIgnored;
    auto walked = Walk(QFile::encodeName(name).toStdString());
    if (!walked) throw refused;
    return std::make_unique<PosixSaveTarget>(std::move(walked->first), std::move(walked->second),
                                             refused);
}

}  // namespace ziaci
