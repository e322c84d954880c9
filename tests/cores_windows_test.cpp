/*
 * Runs the test program a second time as a child confined to two processors, and lets the child
 * check UsableCores. The same test plays both parts: the environment variable gives the child its
 * expected count and keeps it from starting a child of its own. The result comes back as the exit
 * code, which gtest makes nonzero on a failure.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "system/cores.h"

// A process kept to some of the machine's processors reads on as many threads as it has.
namespace ziaci {
namespace {

TEST(WindowsCoresTest, ReadingThreadsFollowTheAffinityMask) {
    if (const char* expected = std::getenv("ZIACI_EXPECT_CORES")) {
        // The child: kept to two processors before it started.
        EXPECT_EQ(UsableCores(), static_cast<std::size_t>(std::atoi(expected)));
        return;
    }
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    // Mask 3 is processors 0 and 1; both must exist for the child's mask to be accepted.
    if ((system & 3) != 3) GTEST_SKIP() << "fewer than two processors";

    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command =
        L"\"" + std::wstring(self) +
        L"\" --gtest_filter=WindowsCoresTest.ReadingThreadsFollowTheAffinityMask";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZIACI_EXPECT_CORES", L"2"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // Started suspended, so the mask is in place before any of the child's code counts processors.
    // The child has its own copy of the environment, so the variable can go at once.
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(L"ZIACI_EXPECT_CORES", nullptr);
    ASSERT_TRUE(started);
    EXPECT_TRUE(::SetProcessAffinityMask(child.hProcess, 3));
    ::ResumeThread(child.hThread);
    ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(code, 0u) << "the child counted another number of cores";
}

}  // namespace
}  // namespace ziaci
