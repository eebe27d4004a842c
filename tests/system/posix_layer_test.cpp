// The Linux layer's operations called directly, for cases that the tool
// itself is kept out of.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "system_support.h"
#include "unix/polling.h"
#include "unix/readiness.h"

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
        JobCommand{
            commandLine.data(), arguments, nullptr, NORMAL_PRIORITY_CLASS, 0, nullptr, false, {}},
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

// Where other hosts may write (a polled file system), a file that no writer
// here holds is free only once it has stood still for the quiet period that
// the settings give: 0 at the second alike look, a long one not before it
// has passed, however many looks come meanwhile.
TEST(PosixHoldTest, OnAPolledFileSystemTheQuietPeriodIsTheSettings)
{
    const TempFolder folder;
    const fs::path quick = folder.path / "quick.txt";
    const fs::path slow = folder.path / "slow.txt";
    WriteFile(quick, "x");
    WriteFile(slow, "x");
    ForcePolling(3'600'000);
    const BOOL quickFirst = IsFileFree(quick.c_str(), 0);
    const BOOL quickSecond = IsFileFree(quick.c_str(), 0);
    const BOOL slowFirst = IsFileFree(slow.c_str(), 60'000);
    // Longer than any fixed period of its own would have been.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const BOOL slowLater = IsFileFree(slow.c_str(), 60'000);
    ForcePolling(0);
    EXPECT_EQ(quickFirst, FALSE);
    EXPECT_NE(quickSecond, FALSE);
    EXPECT_EQ(slowFirst, FALSE);
    EXPECT_EQ(slowLater, FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// Where the hold test may look at neither the file's lease nor its writer's
// process, the drop folder's opens and closes are counted, and inotify folds
// an event into a like one before it that was not read yet. The tool's own
// readings of a file must therefore leave no open or close of their own: one
// taken while another reader has the file open would fold its close into
// that reader's, and the file would look held long after all let it go.
TEST(PosixHoldTest, TheToolsOwnReadingsOfAFileLeaveItsOpensCountedTrue)
{
    const TempFolder folder;
    const fs::path file = folder.path / "report.txt";
    OpenAccounting& opens = ReadinessMemory().opens;
    ASSERT_TRUE(opens.Begin(folder.path.c_str()));
    const int writer = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const SeenOpens whileWritten = opens.SeenOpensOf(file.c_str());
    const int reader = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    opens.SeenOpensOf(file.c_str());  // the reader's open read, so nothing folds into it
    const HANDLE reading =
        CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool opened = reading != INVALID_HANDLE_VALUE;
    if (opened) {
        CloseHandle(reading);
    }
    close(reader);
    close(writer);
    const SeenOpens afterAll = opens.SeenOpensOf(file.c_str());
    opens.End();

    ASSERT_GE(writer, 0);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(whileWritten, SeenOpens::StillOpen);
    EXPECT_EQ(afterAll, SeenOpens::NoEvidence);
}

// The tool judges only what it may read: a file it has no right to read is
// refused for reading as Windows refuses it, with access denied, though a
// probe, which asks for no access, still finds it.
TEST(PosixFiles, AFileTheToolMayNotReadIsNotOpenedForReading)
{
    const TempFolder folder;
    const fs::path file = folder.path / "secret.txt";
    WriteFile(file, "x");
    fs::permissions(folder.path, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_write);
    const std::string path = file.string();
    const auto refusedButFound = [&] {
        const HANDLE reading =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD reason = GetLastError();
        const HANDLE probe = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool found = probe != INVALID_HANDLE_VALUE;
        if (found) {
            CloseHandle(probe);
        }
        if (reading != INVALID_HANDLE_VALUE) {
            CloseHandle(reading);
            return false;
        }
        return reason == static_cast<DWORD>(EACCES) && found;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(refusedButFound());
        return;
    }
    // Root may read every file: another user is refused.
    std::string whyNot;
    const std::optional<UserIds> other = EnsureTestUser("skorvel-test-tool", whyNot);
    if (!other) {
        GTEST_SKIP() << whyNot;
    }
    if (!UserHasAccess(*other, folder.path, X_OK)) {
        GTEST_SKIP() << "skorvel-test-tool cannot reach " << folder.path
                     << ": a folder on the way is not searchable by other users";
    }
    EXPECT_TRUE(HoldsAsUser(*other, refusedButFound));
}

// The change notification says whether what signalled it came only from
// folders below the watched one: a pass then need not list the folder.
// Anything at the folder's own level (a file, a subfolder, the folder
// itself) must say no.
struct WhereChanged {
    const char* name;
    std::function<void(const fs::path& drop)> change;
    bool onlyBelow;
};

class PosixNotification : public ::testing::TestWithParam<WhereChanged> {};

TEST_P(PosixNotification, TellsChangesOnlyBelowFromChangesInTheFolderItself)
{
    const TempFolder folder;
    const fs::path drop = folder.path / "drop";
    fs::create_directories(drop / "sub" / "deep");
    const HANDLE notification = FindFirstChangeNotificationA(drop.c_str(), TRUE, 0x11);
    ASSERT_NE(notification, INVALID_HANDLE_VALUE);
    GetParam().change(drop);
    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(notification, 50) == WAIT_OBJECT_0; }));
    ASSERT_NE(FindNextChangeNotification(notification), 0);
    EXPECT_EQ(ChangedOnlyBelow(notification), GetParam().onlyBelow);
    // The answer is about the changes up to the last re-arm alone.
    WriteFile(drop / "sub" / "later.txt", "x");
    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(notification, 50) == WAIT_OBJECT_0; }));
    ASSERT_NE(FindNextChangeNotification(notification), 0);
    EXPECT_TRUE(ChangedOnlyBelow(notification));
    FindCloseChangeNotification(notification);
}

INSTANTIATE_TEST_SUITE_P(
    Where, PosixNotification,
    ::testing::Values(
        WhereChanged{"FileWrittenInASubfolder",
                     [](const fs::path& drop) { WriteFile(drop / "sub" / "a.txt", "x"); }, true},
        WhereChanged{"FileWrittenTwoLevelsDown",
                     [](const fs::path& drop) { WriteFile(drop / "sub" / "deep" / "a", "x"); },
                     true},
        WhereChanged{"FileWrittenInTheFolder",
                     [](const fs::path& drop) { WriteFile(drop / "a.txt", "x"); }, false},
        WhereChanged{"SubfolderMade",
                     [](const fs::path& drop) { fs::create_directory(drop / "new"); }, false},
        WhereChanged{"FilesBelowAndInTheFolder",
                     [](const fs::path& drop) {
                         WriteFile(drop / "sub" / "a.txt", "x");
                         WriteFile(drop / "b.txt", "x");
                     },
                     false},
        WhereChanged{"TheFolderItselfTouched",
                     [](const fs::path& drop) {
                         fs::permissions(drop, fs::perms::owner_all | fs::perms::group_read);
                     },
                     false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
