#include <fcntl.h>
#include <sys/file.h>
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

bool UnderWine() { return false; }

}  // namespace ziaci::test
