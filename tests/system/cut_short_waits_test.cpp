// No wait of the tool outlasts a quit signal or a job's end: a quiet period
// of a minute ends at once when a quit comes (no job runs then), and a job
// that ends while another file settles is judged as it ends.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Waiting {
    const char* what;
    bool oneByOne;
};

void PrintTo(const Waiting& waiting, std::ostream* out)
{
    *out << waiting.what;
}

class CutShortWaitsTest : public SystemTest, public ::testing::WithParamInterface<Waiting> {
   protected:
    // The options of this row's way of settling before `more`.
    std::vector<std::string> Arguments(std::vector<std::string> more) const
    {
        if (GetParam().oneByOne) {
            more.insert(more.begin(), "--one-by-one");
        }
        return more;
    }

    // Waits until the tool is in the quiet period of `file`: one by one it
    // holds the file open for the whole of it; side by side its first
    // reading is taken at once, and a moment later the pass waits.
    bool InQuietPeriodOf(const RunningTool& tool, const fs::path& file) const
    {
        if (!GetParam().oneByOne) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return true;
        }
        const fs::path fds = "/proc/" + std::to_string(tool.Pid()) + "/fd";
        return WaitUntil([&] {
            std::error_code error;
            for (const auto& fd : fs::directory_iterator(fds, error)) {
                if (fs::read_symlink(fd.path(), error) == fs::weakly_canonical(file)) {
                    return true;
                }
            }
            return false;
        });
    }
};

INSTANTIATE_TEST_SUITE_P(Settling, CutShortWaitsTest,
                         ::testing::Values(Waiting{"SideBySide", false}, Waiting{"OneByOne", true}),
                         [](const auto& row) { return std::string(row.param.what); });

// A quit signal while a file waits out a quiet period of a minute ends the
// tool at once, the file unrun and still there, for SIGTERM and SIGINT.
TEST_P(CutShortWaitsTest, AQuitEndsAQuietPeriodAtOnce)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path file = drop / ("quit" + std::to_string(signal) + ".txt");
        auto running = StartWith(Arguments(
            {"--settle=60000", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"}));
        WriteFile(file, "exit 0");
        ASSERT_TRUE(InQuietPeriodOf(*running, file)) << running->Stderr();

        const Clock::time_point asked = Clock::now();
        ASSERT_EQ(kill(running->Pid(), signal), 0);
        EXPECT_EQ(running->WaitForExit(), 0) << running->Stderr();
        // Far below the minute that the old wait took; room for a busy machine.
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(15)) << running->Stderr();
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(Records().empty());
        fs::remove(file);  // the next row's tool must wait on its own file
    }
}

// With two jobs at once, a job that ends while the tool waits out another
// file's quiet period of ten seconds is judged at once: its line comes, and
// its file goes, long before that period is over.
TEST_P(CutShortWaitsTest, AJobThatEndsDuringAQuietPeriodIsJudgedAtOnce)
{
    const fs::path go = root.path / "go";
    const fs::path first = drop / "first.txt";
    const fs::path second = drop / "second.txt";
    auto running = StartWith(Arguments(
        {"--jobs=2", "--settle=10000", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"}));
    WriteFile(first, "wait-for " + go.string());
    ASSERT_TRUE(WaitUntil([&] { return RanWith(first); }, std::chrono::seconds(60)))
        << running->Stderr();
    WriteFile(second, "exit 0");
    ASSERT_TRUE(InQuietPeriodOf(*running, second)) << running->Stderr();

    const Clock::time_point ended = Clock::now();
    WriteFile(go, "");
    ASSERT_TRUE(WaitForJobLine(*running, first, "exit code 0, ", ", deleted")) << running->Stderr();
    EXPECT_LT(Clock::now() - ended, std::chrono::seconds(5)) << running->Stderr();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(RanWith(second));
    Stop(*running);
}

}  // namespace
