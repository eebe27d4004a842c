// The tool with srun as its program, on a one-node Slurm cluster of the
// tests' own (the slurm_cluster fixture test starts it, or says why it
// cannot): each job runs as a job step on the node and srun's exit code is
// the job's, so a file goes only when its step succeeded, and a step that
// Slurm cancels, or an srun that cannot reach the controller, keeps it.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

const fs::path SlurmRoot = SLURM_ROOT;
const std::string ClusterScript = SLURM_CLUSTER_SCRIPT;

// A restarted controller, the failures before it and the back-off after them
// take longer than a job on a local disk; a give-up limit only.
constexpr std::chrono::seconds ClusterDeadline{180};

// Why the cluster is missing, or empty when it is there.
std::string WhyNoCluster()
{
    if (fs::exists(SlurmRoot / "unavailable")) {
        return ReadFile(SlurmRoot / "unavailable");
    }
    if (!fs::exists(SlurmRoot / "env")) {
        return "the slurm_cluster fixture test has not run (run these tests through ctest)";
    }
    return "";
}

// The fixture script's `command` on the cluster; true when it succeeded.
bool Cluster(const std::string& command)
{
    const std::string line = ClusterScript + " " + command + " " + SlurmRoot.string();
    return std::system(line.c_str()) == 0;
}

class SlurmTest : public SystemTest {
   protected:
    std::string slurmConf;  // "SLURM_CONF=...", as the fixture wrote it
    // The name of this test's Slurm jobs, so that scancel reaches no other's.
    std::string jobName = std::string("skorvel-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                          std::to_string(getpid());
    bool controllerStopped = false;

    void SetUp() override
    {
        const std::string why = WhyNoCluster();
        if (!why.empty()) {
            GTEST_SKIP() << "no Slurm cluster: " << why;
        }
        SystemTest::SetUp();
        slurmConf = ReadFile(SlurmRoot / "env");
        while (!slurmConf.empty() && slurmConf.back() == '\n') {
            slurmConf.pop_back();
        }
        ASSERT_EQ(slurmConf.rfind("SLURM_CONF=", 0), 0U) << slurmConf;
    }

    // A test that failed with the controller down leaves it running for the next.
    void TearDown() override
    {
        if (controllerStopped) {
            EXPECT_TRUE(Cluster("start-controller"));
        }
    }

    // skorvel `options` srun 1,-1,1 DROP -n1 -J NAME TEST_JOB LOG %~qf1, with
    // srun found on PATH and pointed at the test cluster by SLURM_CONF.
    std::unique_ptr<RunningTool> StartSrun(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = options;
        for (const std::string& word :
             {std::string("srun"), std::string("1,-1,1"), drop.string(), std::string("-n1"),
              std::string("-J"), jobName, std::string(TEST_JOB), log.string(),
              std::string("%~qf1")}) {
            arguments.push_back(word);
        }
        ToolOptions tool;
        tool.extraEnvironment = {slurmConf};
        return StartWith(arguments, tool);
    }

    bool Scancel() const
    {
        const std::string line = slurmConf + " scancel --name=" + jobName;
        return std::system(line.c_str()) == 0;
    }

    void StopController()
    {
        controllerStopped = true;
        ASSERT_TRUE(Cluster("stop-controller"));
    }

    void StartController()
    {
        ASSERT_TRUE(Cluster("start-controller"));
        controllerStopped = false;
    }
};

// The failure notice's end for a job that returned `code` on `file`.
std::string FailureNoticeEnd(int code, const fs::path& file)
{
    return "\n    returned error code " + std::to_string(code) + " (0x" + std::to_string(code) +
           ").\n    The file " + file.string() + " will not be removed.\n";
}

// Four files whose steps all wait for one go-ahead: each reaches the node
// before any ends, so the four run side by side through Slurm; then the
// steps end with their own codes, and only the files of those that
// succeeded go.
TEST_F(SlurmTest, FourStepsRunAtOnceAndOnlyTheSucceededFilesGo)
{
    const fs::path go = root.path / "go";
    struct Row {
        std::string name;
        std::string content;
        bool succeeds;
    };
    const std::vector<Row> rows = {
        {"a.txt", "wait-for " + go.string(), true},
        {"b.txt", "wait-then-fail " + go.string(), false},
        {"c.txt", "wait-for " + go.string(), true},
        {"d.txt", "wait-for " + go.string(), true},
    };
    auto running = StartSrun({"--jobs=4"});
    for (const Row& row : rows) {
        WriteFile(drop / row.name, row.content);
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::all_of(rows.begin(), rows.end(),
                               [&](const Row& row) { return RanWith(drop / row.name); });
        },
        ClusterDeadline))
        << "the four steps never ran at once; stderr:\n"
        << running->Stderr();
    WriteFile(go, "");

    for (const Row& row : rows) {
        const fs::path file = drop / row.name;
        SCOPED_TRACE(row.name);
        if (row.succeeds) {
            EXPECT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", deleted"))
                << running->Stderr();
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_TRUE(WaitForJobLine(*running, file, "exit code 3, ", ", kept"))
                << running->Stderr();
            EXPECT_NE(running->Stderr().find(FailureNoticeEnd(3, file)), std::string::npos)
                << running->Stderr();
            EXPECT_EQ(ReadFile(file), row.content);
        }
    }
    Stop(*running);
}

// A step that Slurm cancels ends srun with a failure: the file stays with its
// notice, and its retry after the back-off, left alone, succeeds.
TEST_F(SlurmTest, AStepCancelledInSlurmKeepsItsFile)
{
    const fs::path release = root.path / "release";
    const fs::path file = drop / "long.txt";
    auto running = StartSrun({"--jobs=4"});
    WriteFile(file, "wait-for " + release.string());
    ASSERT_TRUE(WaitUntil([&] { return RanWith(file); }, ClusterDeadline)) << running->Stderr();
    ASSERT_TRUE(Scancel());

    ASSERT_TRUE(WaitForJobLine(*running, file, "exit code ", ", kept")) << running->Stderr();
    const std::string err = running->Stderr();
    EXPECT_EQ(err.find(" " + file.string() + ": exit code 0, "), std::string::npos) << err;
    EXPECT_NE(err.find("The file " + file.string() + " will not be removed.\n"), std::string::npos)
        << err;
    EXPECT_TRUE(fs::exists(file));

    WriteFile(release, "");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); }, ClusterDeadline)) << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", deleted")) << running->Stderr();
    Stop(*running);
}

// With the controller down srun cannot get the step (its job never runs),
// so the file stays; once the controller is back, the back-off's retry of
// the unchanged file runs it and it goes.
TEST_F(SlurmTest, AFileFailsWhileTheControllerIsDownAndRunsOnceItIsBack)
{
    const fs::path file = drop / "queued.txt";
    auto running = StartSrun({"--jobs=4"});
    StopController();
    WriteFile(file, "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, file, "exit code 1, ", ", kept")) << running->Stderr();
    EXPECT_NE(running->Stderr().find(FailureNoticeEnd(1, file)), std::string::npos)
        << running->Stderr();
    EXPECT_FALSE(RanWith(file));
    EXPECT_TRUE(fs::exists(file));

    StartController();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); }, ClusterDeadline)) << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", deleted")) << running->Stderr();
    EXPECT_TRUE(RanWith(file));
    Stop(*running);
}

}  // namespace
