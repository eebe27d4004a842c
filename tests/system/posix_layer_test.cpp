// The Linux layer's operations called directly, for cases that the tool
// itself is kept out of.

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "system_support.h"

namespace {

// With SIGCHLD ignored the kernel reaps a child the moment it ends, so its
// exit status is gone for good. The tool resets SIGCHLD at start; should a
// job still be reaped behind its back, the wait must fail (the job's outcome
// is unknown and its file stays) rather than report "still running" for ever.
TEST(PosixProcesses, AJobReapedBehindTheToolsBackFailsTheWaitAndHasNoExitCode)
{
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);

    std::string commandLine = std::string(TEST_JOB) + " /dev/null";
    const char* const arguments[] = {TEST_JOB, "/dev/null", nullptr};
    PROCESS_INFORMATION process{};
    const BOOL started = StartJob(
        JobCommand{commandLine.data(), arguments, nullptr, NORMAL_PRIORITY_CLASS, 0, nullptr},
        process);
    DWORD woke = WAIT_TIMEOUT;
    if (started != 0) {
        WaitUntil([&] {
            woke = WaitForSingleObject(process.hProcess, 50);
            return woke != WAIT_TIMEOUT;
        });
    }
    DWORD exitCode = 0;
    const BOOL known = started != 0 ? GetExitCodeProcess(process.hProcess, &exitCode) : TRUE;
    if (started != 0) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    sigaction(SIGCHLD, &saved, nullptr);

    ASSERT_NE(started, 0);
    EXPECT_EQ(woke, WAIT_FAILED);
    EXPECT_EQ(known, FALSE) << "exit code " << exitCode;
}

}  // namespace
