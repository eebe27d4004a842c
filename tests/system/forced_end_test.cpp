// How the tool ends when it is not let finish the job that runs: a second
// quit signal stops the job, and a tool killed outright leaves no job that a
// restart would run beside.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

constexpr int JobStoppedExitCode = 3;
constexpr int FolderBusyExitCode = 1;

// The job and the process it started (its child, the tool's grandchild).
struct Family {
    pid_t job = 0;
    pid_t child = 0;
};

class ForcedEndTest : public SystemTest {
   protected:
    fs::path release = root.path / "release";

    // However a test ends, every job it started is let go.
    void TearDown() override
    {
        WriteFile(release, "");
    }

    std::vector<std::string> Arguments(bool scanAtStart) const
    {
        std::vector<std::string> arguments{TEST_JOB, "1,-1,1", drop.string(), log.string(),
                                           "%~qf1"};
        if (scanAtStart) {
            arguments.insert(arguments.begin(), "--scan-at-start");
        }
        return arguments;
    }

    // Drops `file` for a job that acts by `verb` until `release` exists, and
    // waits until it runs (and has started its child, for a family).
    Family StartJob(const RunningTool& tool, const fs::path& file, const std::string& verb)
    {
        const std::size_t before = Records().size();
        WriteFile(file, verb + " " + release.string());
        const bool family = verb != "wait-for";
        Family started;
        EXPECT_TRUE(WaitUntil([&] {
            const auto records = Records();
            if (records.size() <= before || (family && records.back().childPid == 0)) {
                return false;
            }
            started = {records.back().pid, records.back().childPid};
            return true;
        })) << tool.Stderr();
        return started;
    }
};

// The second quit signal stops the job at once: its whole process group gets
// SIGTERM, and SIGKILL after a grace when that is not enough. Nobody judged the
// file, so it stays; a line says which job was stopped on which file.
TEST_F(ForcedEndTest, SecondQuitSignalStopsTheJobAndItsProcessGroupAndKeepsTheFile)
{
    struct Case {
        int first;
        int second;
        const char* verb;
        bool quiet;  // the line is no job line: --quiet keeps it
    } const cases[] = {
        {SIGTERM, SIGTERM, "family", false},
        {SIGINT, SIGTERM, "stubborn-family", false},  // deaf to SIGTERM: only SIGKILL ends it
        {SIGHUP, SIGINT, "wait-for", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second) + ", " +
                     c.verb);
        fs::remove(release);
        fs::remove(root.path / "tool-stderr.txt");
        const fs::path file = drop / "long.txt";
        std::vector<std::string> arguments = Arguments(false);
        if (c.quiet) {
            arguments.insert(arguments.begin(), "--quiet");
        }
        auto running = StartWith(arguments);
        const Family family = StartJob(*running, file, c.verb);
        ASSERT_NE(family.job, 0);

        kill(running->Pid(), c.first);
        // Two signals of one kind that are pending at once count as one.
        ASSERT_TRUE(WaitUntil([&] { return !running->HasPendingSignal(c.first); }));
        kill(running->Pid(), c.second);
        EXPECT_EQ(running->WaitForExit(), JobStoppedExitCode) << running->Stderr();
        EXPECT_TRUE(WaitUntil([&] { return !IsAlive(family.job); })) << "the job runs on";
        if (family.child != 0) {
            EXPECT_TRUE(WaitUntil([&] { return !IsAlive(family.child); }))
                << "the job's child runs on";
        }
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(Records().size(), 1U);
        const std::string line =
            StampedLineWith(running->Stderr(), " " + file.string() + ": job " + TEST_JOB +
                                                   " (process " + std::to_string(family.job) +
                                                   ") stopped by a second quit signal, kept");
        EXPECT_FALSE(line.empty()) << running->Stderr();
        fs::remove(file);
        fs::remove(log);
    }
}

// The first quit signal while jobs run: the tool waits for them, and says so
// at once in one line that names each job's file and process and that a
// second signal would stop them. The jobs then end and are judged, and the
// tool ends as it would have without the line.
TEST_F(ForcedEndTest, FirstQuitSignalNamesTheJobsItWaitsForAtOnce)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> files;
        bool json;
    } const cases[] = {
        {"one job", {}, {"long.txt"}, false},
        {"one job, quiet", {"--quiet"}, {"long.txt"}, false},
        {"two jobs side by side", {"--jobs=2"}, {"a.txt", "b.txt"}, false},
        {"one job, JSON", {"--log-format=json"}, {"long.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(release);
        fs::remove(root.path / "tool-stderr.txt");
        std::vector<std::string> arguments = Arguments(false);
        arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
        auto running = StartWith(arguments);
        std::vector<Family> jobs;
        for (const std::string& name : c.files) {
            jobs.push_back(StartJob(*running, drop / name, "wait-for"));
            ASSERT_NE(jobs.back().job, 0);
        }

        kill(running->Pid(), SIGTERM);
        const std::string head = c.json ? R"("event":"waiting",)" : " stopping by SIGTERM once ";
        std::string line;
        ASSERT_TRUE(WaitUntil([&] {
            const std::string err = running->Stderr();
            const std::size_t at = err.find(head);
            if (at == std::string::npos || err.find('\n', at) == std::string::npos) {
                return false;
            }
            line = err.substr(at, err.find('\n', at) - at);
            return true;
        })) << running->Stderr();
        // Said while the jobs still run, not once they have ended.
        for (const Family& job : jobs) {
            EXPECT_TRUE(IsAlive(job.job));
        }
        const std::string count =
            jobs.size() == 1 ? "1 job ends" : std::to_string(jobs.size()) + " jobs end";
        EXPECT_NE(line.find("stopping by SIGTERM once " + count + ": "), std::string::npos) << line;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_NE(line.find((drop / c.files[i]).string() + " (process " +
                                std::to_string(jobs[i].job) + ")"),
                      std::string::npos)
                << line;
        }
        EXPECT_NE(line.find(jobs.size() == 1 ? "; a second quit signal stops it"
                                             : "; a second quit signal stops them"),
                  std::string::npos)
            << line;
        if (c.json) {
            EXPECT_NE(line.find(R"("file":")" + (drop / c.files[0]).string() + '"'),
                      std::string::npos)
                << line;
        } else {
            EXPECT_FALSE(StampedLineWith(running->Stderr(), head).empty()) << running->Stderr();
        }

        WriteFile(release, "");
        EXPECT_EQ(running->WaitForExit(), 0) << running->Stderr();
        for (const std::string& name : c.files) {
            EXPECT_FALSE(fs::exists(drop / name)) << name;
        }
        const std::string err = running->Stderr();
        EXPECT_EQ(err.find(head), err.rfind(head)) << "said more than once:\n" << err;
        fs::remove(log);
    }
}

// A tool killed outright (SIGKILL, the OOM killer) cannot stop its job. The job
// ends with it; a process that the job started may outlive it, and while one
// does, the folder stays taken: a restart refuses to start (with 1, so that a
// service manager tries again) and never runs the same file beside it.
TEST_F(ForcedEndTest, KilledToolLeavesNoJobThatARestartRunsBeside)
{
    for (const char* verb : {"wait-for", "family"}) {
        SCOPED_TRACE(verb);
        fs::remove(release);
        const fs::path file = drop / "long.txt";
        auto running = Start();
        const Family family = StartJob(*running, file, verb);
        ASSERT_NE(family.job, 0);
        const pid_t killedTool = running->Pid();
        kill(killedTool, SIGKILL);
        running->WaitForExit();
        EXPECT_TRUE(WaitUntil([&] { return !IsAlive(family.job); })) << "the job outlived the tool";

        if (family.child != 0) {
            ASSERT_TRUE(IsAlive(family.child));
            ToolOptions options;
            options.stderrFile = root.path / "restart-stderr.txt";
            RunningTool refused(Arguments(true), root.path, options);
            EXPECT_EQ(refused.WaitForExit(), FolderBusyExitCode) << refused.Stderr();
            // The line names the process that holds the folder, by its pid and
            // its command (the job's child, a fork of the test job), so that an
            // operator can see what it is and end it.
            const std::string line = StampedLineWith(
                refused.Stderr(),
                " " + drop.string() + ": a job of skorvel process " + std::to_string(killedTool) +
                    ", which has ended, still runs: process " + std::to_string(family.child) +
                    " (" + fs::path(TEST_JOB).filename().string().substr(0, 15) + ")");
            EXPECT_FALSE(line.empty()) << refused.Stderr();
            EXPECT_EQ(Records().size(), 1U) << "a restart ran the file beside the orphan";
            WriteFile(release, "");
            ASSERT_TRUE(WaitUntil([&] { return !IsAlive(family.child); }));
        }

        // With nothing of the old job left, a restart takes the folder and runs
        // the file, which nobody judged.
        auto restarted = StartWith(Arguments(true));
        WriteFile(release, "");
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << restarted->Stderr();
        EXPECT_EQ(Records().size(), 2U);
        Stop(*restarted);
        fs::remove(log);
    }
}

}  // namespace
