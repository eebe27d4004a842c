// The tool started in the odd states that shells, scripts and service
// managers leave a process in: signals ignored or blocked, standard streams
// closed, standard error appended to a file inside the drop folder. In each, jobs are judged, the
// tool idles without spinning, and close! and SIGTERM end it.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr char NoticesFeedTheWatch[] = "Write notices outside the drop folder.";

struct StartCase {
    const char* label;
    std::vector<int> ignoredSignals;
    std::vector<int> blockedSignals;
    std::vector<int> closedDescriptors;
    bool stderrInDropFolder = false;
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.label;
}

class StartConditionTest : public SystemTest, public ::testing::WithParamInterface<StartCase> {
   protected:
    ToolOptions Options() const
    {
        const StartCase& c = GetParam();
        ToolOptions tool;
        tool.ignoredSignals = c.ignoredSignals;
        tool.blockedSignals = c.blockedSignals;
        tool.closedDescriptors = c.closedDescriptors;
        if (c.stderrInDropFolder) {
            tool.stderrFile = drop / ".skorvel.log";  // a dot name: never run itself
        }
        return tool;
    }

    bool StderrVisible() const
    {
        const auto& closed = GetParam().closedDescriptors;
        return std::find(closed.begin(), closed.end(), 2) == closed.end();
    }
};

TEST_P(StartConditionTest, JobsAreJudgedTheToolIdlesAndEndsOnCloseAndOnSigterm)
{
    const fs::path bad = drop / "bad.txt";
    const fs::path good = drop / "good.txt";
    const fs::path early = drop / "early.txt";
    WriteFile(early, "");
    {
        auto running = Start("1,-1,1", TEST_JOB, Options());
        if (GetParam().stderrInDropFolder) {
            // The warning is written before the tree is watched: it starts no pass.
            ExpectQuietFor(1500ms, [&] { return fs::exists(early) && !fs::exists(log); });
        }
        WriteFile(bad, "exit 3");
        WriteFile(good, "");
        ASSERT_TRUE(WaitUntil([&] {
            return !fs::exists(good) && !fs::exists(early) && RanWith(bad);
        })) << "the jobs were never judged; stderr:\n"
            << running->Stderr();
        EXPECT_TRUE(fs::exists(bad));
        if (StderrVisible()) {
            EXPECT_TRUE(WaitUntil([&] {
                return running->Stderr().find("The file " + bad.string() +
                                              " will not be removed.") != std::string::npos;
            })) << running->Stderr();
        }
        // A job starts as a program expects to: no signal blocked, and none
        // of those the tool handles or ignores for itself ignored.
        const auto bit = [](int signal) { return 1ULL << (signal - 1); };
        const unsigned long long toolsOwn =
            bit(SIGPIPE) | bit(SIGIO) | bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP) | bit(SIGCHLD);
        for (const JobRecord& record : Records()) {
            EXPECT_TRUE(record.standardStreamsOpen) << "a job started without its standard streams";
            EXPECT_EQ(record.blockedSignals, 0U);
            EXPECT_EQ(record.ignoredSignals & toolsOwn, 0U) << std::hex << record.ignoredSignals;
        }
        // Each notice written there is a change in the tree: say so at start.
        const bool warned = running->Stderr().find(NoticesFeedTheWatch) != std::string::npos;
        EXPECT_EQ(warned, GetParam().stderrInDropFolder) << running->Stderr();
        // An idle tool sleeps between its wake-ups; a spinning one is always runnable.
        EXPECT_LT(running->RunnableShare(1500ms), 0.5) << "the tool spins while idle";
        Stop(*running);
    }
    {
        auto running = Start("1,-1,1", TEST_JOB, Options());
        kill(running->Pid(), SIGTERM);
        EXPECT_EQ(running->WaitForExit(), 0) << "SIGTERM did not end it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, StartConditionTest,
    ::testing::Values(StartCase{"sigchld_ignored", {SIGCHLD}, {}, {}},
                      StartCase{"sigchld_blocked", {}, {SIGCHLD}, {}},
                      StartCase{"quit_signals_blocked", {}, {SIGINT, SIGTERM, SIGHUP}, {}},
                      StartCase{"quit_signals_ignored", {SIGINT, SIGTERM, SIGHUP}, {}, {}},
                      StartCase{"stdin_closed", {}, {}, {0}},
                      StartCase{"stdout_closed", {}, {}, {1}},
                      StartCase{"stderr_closed", {}, {}, {2}},
                      StartCase{"stdout_and_stderr_closed", {}, {}, {1, 2}},
                      StartCase{"all_three_closed", {}, {}, {0, 1, 2}},
                      StartCase{"stderr_into_the_drop_folder", {}, {}, {}, true}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
