#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "system_support.h"

namespace ziaci::test {

// The program's copies take advisory locks: exclusive for a save, shared for a read.
FileHold::FileHold(const QString& name, bool exclusive)
    : handle_(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC)) {
    if (handle_ >= 0 && ::flock(static_cast<int>(handle_), exclusive ? LOCK_EX : LOCK_SH) != 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

FileHold::~FileHold() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FileHold::Held() const { return handle_ >= 0; }

namespace {

// Sets or clears the immutable flag of the folder `path`; false where the file system has none.
bool SetImmutable(const QString& path, bool immutable) {
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return false;
    int flags = 0;
    bool done = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(folder);
    return done;
}

}  // namespace

UnwritableFolder::UnwritableFolder(const QString& path) : path_(path) {
    made_ = ::geteuid() == 0 ? SetImmutable(path, true)
                             : ::chmod(QFile::encodeName(path).constData(), 0555) == 0;
}

UnwritableFolder::~UnwritableFolder() {
    if (!made_) return;
    if (::geteuid() == 0) {
        SetImmutable(path_, false);
    } else {
        ::chmod(QFile::encodeName(path_).constData(), 0755);
    }
}

bool UnderWine() { return false; }

}  // namespace ziaci::test
