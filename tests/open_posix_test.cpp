// Opening real files on POSIX systems: locks, descriptor limits, permissions, devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QTemporaryDir>

#include "errors.h"
#include "folder_test.h"
#include "reading/pupil_file_reader.h"
#include "test_support.h"

namespace ziaci {
namespace {

using test::CodeOpening;

class PosixOpenTest : public test::FolderTest {};

TEST_F(PosixOpenTest, DeviceThatNeverEnds) {
    // Reading /dev/zero never reaches an end, so the refusal has to come from the opening itself.
    EXPECT_EQ(CodeOpening(QStringLiteral("/dev/zero")), 5);
}

TEST_F(PosixOpenTest, FileLockedBySaveOfAnotherCopy) {
    const std::string path = Name("ziaci.txt").toStdString();
    test::WriteBytes(path, "x");
    const int other = ::open(path.c_str(), O_WRONLY);
    // flock ties the lock to this one open descriptor, so a second open of the file conflicts with
    // it even within the same process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_EQ(CodeOpening(Name("ziaci.txt")), 32);
    ::close(other);
}

TEST_F(PosixOpenTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    // Written before the limit is lowered, as writing needs a descriptor too.
    test::WriteBytes(Name("ziaci.txt").toStdString(), "x");
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int probe = ::dup(0);
    rlimit tight = old;
    // dup gave the lowest free number and the limit is exclusive: with probe 3, only 0 to 2 remain
    // allowed, and all are taken. The hard limit stays, so the old one can be restored.
    tight.rlim_cur = static_cast<rlim_t>(probe);  // the lowest free descriptor is over the limit
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ::close(probe);
    // The code is kept and checked only after the limit is restored, so that a failure report can
    // open files.
    const int code = CodeOpening(Name("ziaci.txt"));
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(code, 4);
}

TEST_F(PosixOpenTest, AccessRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = Name("ziaci.txt").toStdString();
    test::WriteBytes(path, "x");
    ::chmod(path.c_str(), 0);
    // Mode 0 refuses even the file's owner.
    EXPECT_EQ(CodeOpening(Name("ziaci.txt")), 5);
}

}  // namespace
}  // namespace ziaci
