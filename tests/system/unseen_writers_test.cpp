// Writers that the first hold test and the size cannot see, and a failing
// job that writes into the drop folder's tree, against the real binary.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

// A preallocated file that its writer fills chunk by chunk, opening and
// closing it for each (segmented downloaders, `dd conv=notrunc` loops): its
// size never changes, so only its times tell that it is still written. The
// job must not start before the last chunk. The pause between chunks is a
// tenth of the settling interval, so a slow machine only makes the check
// stricter on the writer, not on the tool.
TEST_F(SystemTest, PreallocatedFileFilledChunkByChunkRunsOnlyWhenFull)
{
    for (const char* mode : {"--one-by-one", ""}) {
        SCOPED_TRACE(*mode != '\0' ? mode : "side by side");
        fs::remove(log);
        std::vector<std::string> arguments{TEST_JOB, "1,-1,1", drop.string(), log.string(),
                                           "%~qf1"};
        if (*mode != '\0') {
            arguments.insert(arguments.begin(), mode);
        }
        auto running = StartWith(arguments);
        const fs::path file = drop / "download.bin";
        {
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, 3000), 0);
            close(fd);
        }
        const std::string chunk(100, 'x');
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(50ms);
            const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(i) * 100), 100);
            close(fd);
            ASSERT_FALSE(RanWith(file)) << "run after " << i + 1 << " of 30 chunks";
        }
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << running->Stderr();
        Stop(*running);
    }
}

// A failing job that writes a report into a subfolder starts a pass with each
// run. An unchanged failed file waits out its back-off (1 s, 2 s, 4 s, ...)
// and is then run again by itself, its further failures one line each.
TEST_F(SystemTest, FailingJobThatWritesIntoTheTreeBacksOff)
{
    fs::create_directory(drop / "sub");
    auto running = Start("1,-1,1", TEST_JOB, {}, 2);
    const fs::path file = drop / "bad.txt";
    WriteFile(file, "report-and-fail " + (drop / "sub").string());
    const auto runs = [&] {
        const auto records = Records();
        return std::count_if(records.begin(), records.end(), [&](const JobRecord& record) {
            return !record.arguments.empty() && record.arguments.back() == file.string();
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return runs() >= 1; })) << running->Stderr();
    const auto first = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return runs() >= 2; })) << "not run again by itself";
    std::this_thread::sleep_for(2500ms);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first);
    // Runs at 0, 1, 3, 7, ... s after the first at the earliest: within T
    // seconds at most 1 + log2(T + 1) of them.
    EXPECT_LE(static_cast<double>(runs()), 1.0 + std::log2(seconds.count() + 1.0))
        << running->Stderr();
    EXPECT_NE(running->Stderr().find(file.string() + " failed again, unchanged (error code 3 "
                                                     "(0x3)), 2 times in a row"),
              std::string::npos)
        << running->Stderr();
    EXPECT_TRUE(fs::exists(file));
    Stop(*running);
}

}  // namespace
