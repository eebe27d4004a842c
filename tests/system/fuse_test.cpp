// The tool on a FUSE bind mount whose backing folder stands for another host:
// what is written there reaches the mount, but no inotify event tells. The
// fixture test fuse_mount makes the mount (or says why it cannot).

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "system_fixture.h"
#include "unix/polling.h"

namespace {

using namespace std::chrono_literals;

const fs::path FuseRoot = FUSE_ROOT;

// Why the mount is missing, or empty when it is there.
std::string WhyNoMount()
{
    if (fs::exists(FuseRoot / "unavailable")) {
        return ReadFile(FuseRoot / "unavailable");
    }
    if (!fs::exists(FuseRoot / "mount")) {
        return "the fuse_mount fixture test has not run (run these tests through ctest)";
    }
    return "";
}

// A drop folder of its own on the mount for each test, and the same folder
// seen from the backing side.
class FuseTest : public SystemTest {
   protected:
    fs::path backing;

    void SetUp() override
    {
        const std::string why = WhyNoMount();
        if (!why.empty()) {
            GTEST_SKIP() << "no FUSE mount: " << why;
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 std::string("-") + std::to_string(getpid());
        backing = FuseRoot / "backing" / name;
        drop = FuseRoot / "mount" / name;
        fs::remove_all(backing);
        fs::create_directory(backing);
        ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(drop); }));
    }

    void TearDown() override
    {
        if (!backing.empty()) {
            std::error_code ignored;
            fs::remove_all(backing, ignored);
        }
    }
};

TEST_F(FuseTest, AFileWrittenOnTheOtherSideRuns)
{
    auto running = Start();
    WriteFile(backing / "remote.txt", "data");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(backing / "remote.txt"); }))
        << "never run; stderr:\n"
        << running->Stderr();
    EXPECT_TRUE(RanWith(drop / "remote.txt"));
    Stop(*running);
}

TEST_F(FuseTest, AFileWrittenThroughTheMountRuns)
{
    auto running = Start();
    WriteFile(drop / "local.txt", "data");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "local.txt"); }))
        << "never run; stderr:\n"
        << running->Stderr();
    EXPECT_TRUE(RanWith(drop / "local.txt"));
    Stop(*running);
}

// A writer on the other side holds no descriptor that this machine can see:
// only the file's growth shows that it is busy. The job must get it whole.
TEST_F(FuseTest, AFileGrowingOnTheOtherSideRunsOnlyOnceItsWritesStop)
{
    auto running = Start();
    const fs::path remote = backing / "growing.txt";
    WriterOptions appending;
    appending.writeEvery = 200ms;
    WriterProcess writer(remote, "start\n", appending);
    const auto stopAt = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < stopAt) {
        ASSERT_FALSE(RanWith(drop / "growing.txt")) << "run while it was still being written";
        std::this_thread::sleep_for(50ms);
    }
    const std::size_t size = writer.Release();
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(remote); })) << "never run; stderr:\n"
                                                                << running->Stderr();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].fileSize, static_cast<long long>(size));
    Stop(*running);
}

// A file that fails until a "go" file exists shows each pass as one record.
TEST_F(FuseTest, AChangeInASubfolderOnTheOtherSideStartsAPass)
{
    const fs::path go = root.path / "go";
    WriteFile(backing / "waiting.txt", "fail-unless " + go.string());
    fs::create_directories(backing / "b" / "sub");
    auto running = Start("1,-1,1", TEST_JOB, {}, 3);
    WriteFile(go, "");
    WriteFile(backing / "b" / "sub" / "deep.txt", "");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(backing / "waiting.txt"); }))
        << "no pass for b/sub/deep.txt; stderr:\n"
        << running->Stderr();
    EXPECT_TRUE(fs::exists(backing / "b" / "sub" / "deep.txt"));
    Stop(*running);
}

// No name changes: only the file's modification time (and, for a moment, its
// size) does, below a subfolder. The scan must see the file's attributes as
// the other side has them now, not as the client cached them.
TEST_F(FuseTest, AFileRewrittenInPlaceOnTheOtherSideStartsAPass)
{
    const fs::path go = root.path / "go";
    WriteFile(backing / "waiting.txt", "fail-unless " + go.string());
    fs::create_directories(backing / "b" / "sub");
    WriteFile(backing / "b" / "sub" / "deep.txt", "old!");
    auto running = Start("1,-1,1", TEST_JOB, {}, 3);
    // Read through the mount, so that the client holds the old attributes.
    EXPECT_EQ(fs::file_size(drop / "b" / "sub" / "deep.txt"), 4U);
    WriteFile(go, "");
    WriteFile(backing / "b" / "sub" / "deep.txt", "new!");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(backing / "waiting.txt"); }))
        << "no pass for the rewrite of b/sub/deep.txt; stderr:\n"
        << running->Stderr();
    Stop(*running);
}

TEST_F(FuseTest, TheStopMarkerWrittenOnTheOtherSideEndsTheTool)
{
    auto running = Start();
    WriteFile(backing / "close!", "");
    EXPECT_EQ(running->WaitForExit(), 0) << "stderr:\n" << running->Stderr();
    EXPECT_FALSE(fs::exists(backing / "close!"));
}

// The change notification called directly: with scans an hour apart, a
// write through the mount still signals, so it was inotify that told.
TEST_F(FuseTest, LocalWritesSignalAtOnceWhateverTheInterval)
{
    ForcePolling(3'600'000);
    const HANDLE notification = FindFirstChangeNotificationA(drop.c_str(), TRUE, 0x11);
    ForcePolling(0);
    ASSERT_NE(notification, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(notification, 50), WAIT_TIMEOUT);
    WriteFile(drop / "local.txt", "data");
    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(notification, 50) == WAIT_OBJECT_0; }));
    FindCloseChangeNotification(notification);
}

// Which folders poll: those on the mount, and any once polling is forced.
TEST_F(FuseTest, FoldersOnTheMountPollAndOthersOnlyWhenForced)
{
    EXPECT_TRUE(NeedsPolling(drop.c_str()));
    EXPECT_FALSE(NeedsPolling(backing.c_str())) << "the backing folder: " << backing;
    ForcePolling(500);
    EXPECT_TRUE(NeedsPolling(backing.c_str()));
    ForcePolling(0);
    EXPECT_FALSE(NeedsPolling(backing.c_str()));
}

}  // namespace
