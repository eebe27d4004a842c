// --jobs=N: jobs that run side by side are each judged once they end, also
// when several have ended before the tool looks (as job steps of a cluster
// that end together, or jobs that end while the tool is held up).

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

class JobsAtOnceTest : public SystemTest {};

// The tool is held (SIGSTOP) while its three jobs end, so that all of them
// have ended when it next looks: each is judged and its file goes, rather
// than each job's end waking the wait for another.
TEST_F(JobsAtOnceTest, JobsThatEndedTogetherAreEachJudged)
{
    const fs::path go = root.path / "go";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    auto running =
        StartWith({"--jobs=3", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    for (const std::string& name : names) {
        WriteFile(drop / name, "wait-for " + go.string());
    }
    ASSERT_TRUE(WaitUntil([&] { return Records().size() == names.size(); })) << running->Stderr();

    ASSERT_EQ(kill(running->Pid(), SIGSTOP), 0);
    WriteFile(go, "");
    const std::vector<JobRecord> records = Records();
    const bool allEnded = WaitUntil([&] {
        return std::none_of(records.begin(), records.end(),
                            [](const JobRecord& record) { return IsAlive(record.pid); });
    });
    ASSERT_EQ(kill(running->Pid(), SIGCONT), 0);
    ASSERT_TRUE(allEnded);

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(WaitForJobLine(*running, drop / name, "exit code 0, ", ", deleted"))
            << running->Stderr();
        EXPECT_FALSE(fs::exists(drop / name));
    }
    Stop(*running);
}

}  // namespace
