// More than one job at a time on the real binary: --jobs=N runs up to N real
// jobs at once and starts the next only as one ends, judges each by its own
// exit code, lets the running ones finish on close!, and a second quit
// signal stops them all with every file kept.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int JobStoppedExitCode = 3;

class JobsTest : public SystemTest {
   protected:
    // The jobs wait for this file; however a test ends, they are let go.
    fs::path release = root.path / "release";

    void TearDown() override
    {
        WriteFile(release, "");
    }

    std::unique_ptr<RunningTool> StartJobs(const std::string& jobs)
    {
        return StartWith({"--jobs=" + jobs, TEST_JOB, "1,-1,1", drop.string(), log.string(), "%1"});
    }

    // The processes of the jobs that have started, once `count` have.
    std::vector<pid_t> WaitForJobs(std::size_t count) const
    {
        std::vector<pid_t> pids;
        EXPECT_TRUE(WaitUntil([&] { return Records().size() >= count; }))
            << Records().size() << " of " << count << " jobs started";
        for (const JobRecord& record : Records()) {
            pids.push_back(record.pid);
        }
        return pids;
    }

    // How many of the recorded jobs run now.
    std::size_t Running() const
    {
        const auto records = Records();
        return static_cast<std::size_t>(
            std::count_if(records.begin(), records.end(),
                          [](const JobRecord& record) { return IsAlive(record.pid); }));
    }
};

// Three slots, four files that wait and one that fails: three run at once, the
// fourth starts only once a slot is free, each good file is deleted after its
// own job, and the failed one stays with a notice of its own.
TEST_F(JobsTest, UpToNRunAtOnceTheNextAsOneEndsEachJudgedByItself)
{
    auto tool = StartJobs("3");
    const std::vector<std::string> waiting = {"a.txt", "b.txt", "c.txt"};
    for (const std::string& name : waiting) {
        WriteFile(drop / name, "wait-for " + release.string());
    }
    const std::vector<pid_t> first = WaitForJobs(3);
    EXPECT_EQ(Running(), 3U);
    WriteFile(drop / "bad.txt", "exit 3");
    WriteFile(drop / "d.txt", "wait-for " + release.string());
    // All three slots are taken: nothing else may start while they are.
    ExpectQuietFor(1500ms, [&] { return Records().size() == 3; });

    WriteFile(release, "");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        EXPECT_TRUE(WaitForJobLine(*tool, drop / name, "exit code 0, ", ", deleted"))
            << name << "\n"
            << tool->Stderr();
    }
    ASSERT_TRUE(WaitForJobLine(*tool, drop / "bad.txt", "exit code 3, ", ", kept"))
        << tool->Stderr();
    EXPECT_TRUE(fs::exists(drop / "bad.txt"));
    const std::string err = tool->Stderr();
    const fs::path bad = drop / "bad.txt";
    EXPECT_TRUE(HasNotice(err, ErrorCaption,
                          "Call to " + std::string(TEST_JOB) + " with parameters\n " +
                              log.string() + " " + bad.string() +
                              "\nreturned error code 3 (0x3).\nThe file " + bad.string() +
                              " will not be removed."))
        << err;
    for (const std::string& name : waiting) {
        EXPECT_FALSE(fs::exists(drop / name)) << name;
    }
    EXPECT_EQ(Records().size(), 5U);
    Stop(*tool);
}

// close! starts no new job: the running ones finish and are judged (their
// files deleted), and only then does the tool end.
TEST_F(JobsTest, StopMarkerLetsTheRunningJobsFinishAndStartsNoNewOne)
{
    auto tool = StartJobs("2");
    WriteFile(drop / "a.txt", "wait-for " + release.string());
    WriteFile(drop / "b.txt", "wait-for " + release.string());
    WaitForJobs(2);
    WriteFile(drop / "close!", "");
    ExpectQuietFor(1500ms, [&] { return !tool->WaitForExit(10ms).has_value(); });
    WriteFile(drop / "late.txt", "exit 0");
    WriteFile(release, "");
    EXPECT_EQ(tool->WaitForExit(), 0) << tool->Stderr();
    EXPECT_FALSE(fs::exists(drop / "a.txt"));
    EXPECT_FALSE(fs::exists(drop / "b.txt"));
    EXPECT_TRUE(fs::exists(drop / "late.txt"));
    EXPECT_FALSE(RanWith(drop / "late.txt"));
}

// A first quit signal lets the jobs run on; a second stops every one of them
// (their process groups), judges none and keeps every file, one line each.
TEST_F(JobsTest, SecondQuitSignalStopsEveryJobAndKeepsEachFile)
{
    auto tool = StartJobs("2");
    const std::vector<std::string> names = {"a.txt", "b.txt"};
    for (const std::string& name : names) {
        WriteFile(drop / name, "wait-for " + release.string());
    }
    const std::vector<pid_t> jobs = WaitForJobs(2);
    kill(tool->Pid(), SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return !tool->HasPendingSignal(SIGTERM); }));
    ExpectQuietFor(1s, [&] { return Running() == 2; });
    kill(tool->Pid(), SIGTERM);
    EXPECT_EQ(tool->WaitForExit(), JobStoppedExitCode) << tool->Stderr();
    for (const pid_t job : jobs) {
        EXPECT_TRUE(WaitUntil([&] { return !IsAlive(job); })) << "job " << job << " runs on";
    }
    const std::string err = tool->Stderr();
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::exists(drop / name)) << name;
        EXPECT_NE(err.find(" " + (drop / name).string() + ": job " + TEST_JOB + " (process "),
                  std::string::npos)
            << name << "\n"
            << err;
    }
    std::size_t stopped = 0;
    for (std::size_t at = err.find("stopped by a second quit signal, kept");
         at != std::string::npos; at = err.find("stopped by a second quit signal, kept", at + 1)) {
        ++stopped;
    }
    EXPECT_EQ(stopped, names.size()) << err;
}

}  // namespace
