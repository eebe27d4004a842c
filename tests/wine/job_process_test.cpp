// What a job's process gets from Skorvel.exe under Wine, and what the tool
// does with its message queue while a job runs.

#include <filesystem>
#include <fstream>
#include <string>

#include "drop_folder_run.h"

namespace {

using namespace std::chrono_literals;
using JobProcess = DropFolderRun;

// Priority 0 or less is idle, 1 normal, 2 or more high, as GetPriorityClass
// reads it in the job (priority_class.exe). Wine 8 starts every process at
// normal priority, whatever class CreateProcessA asks for (SetPriorityClass
// works), so there the test says so and skips; the classes the tool asks for
// are checked on the simulated platform.
TEST_F(JobProcess, PriorityGivesTheJobsPriorityClass)
{
    const std::optional<int> probe = wine::Run(wine::Helper("priority_class"), {"--probe"});
    ASSERT_TRUE(probe == 0 || probe == 1) << "the probe could not start a process";
    if (probe == 1) {
        GTEST_SKIP() << "this Wine does not give a new process the priority class that "
                        "CreateProcessA asks for, so the jobs' classes cannot be seen";
    }
    const struct {
        const char* options;
        const char* priorityClass;
    } rows[] = {
        {"1,-1,0", "0x40"},
        {"1,-1,1", "0x20"},
        {"1,-1,2", "0x80"},
        {"\"\"", "0x20"},
    };
    const std::filesystem::path record = root_ / "priority-class.txt";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        std::filesystem::remove(record);
        StartTool("Skorvel.exe " + wine::WindowsPath(wine::Helper("priority_class")) + " " +
                  row.options + " " + dropWindows_ + " " + wine::WindowsPath(record));
        Drop("report.txt");
        ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("report.txt"); }, [&] { Poke(); }))
            << "the job never ran";
        std::string priorityClass;
        std::ifstream(record) >> priorityClass;
        EXPECT_EQ(priorityClass, row.priorityClass);
        EXPECT_EQ(StopTool(), 0);
    }
}

// A quit message that the wait for a job finds is taken off the queue but
// not lost: the job runs to its end and its file is judged (here deleted),
// then the tool ends with 0. The job is hold_file.exe, which runs until the
// test lets it end.
TEST_F(JobProcess, QuitMessagePostedWhileAJobRunsEndsTheToolAfterIt)
{
    const std::filesystem::path running = root_ / "running";
    const std::filesystem::path release = root_ / "release";
    StartTool("Skorvel.exe " + wine::WindowsPath(wine::Helper("hold_file")) + " \"\" " +
              dropWindows_ + " " + wine::WindowsPath(root_ / "held") + " " +
              wine::WindowsPath(running) + " " + wine::WindowsPath(release));
    Drop("first.txt");
    ASSERT_TRUE(wine::WaitUntil([&] { return std::filesystem::exists(running); }, [&] { Poke(); }))
        << "the job never started";
    std::string threadId;
    std::ifstream(root_ / "thread-id") >> threadId;
    ASSERT_TRUE(wine::WaitUntil([&] {
        return wine::Run(wine::Helper("post_quit"), {threadId}) == 0;
    })) << "the quit message could never be posted";

    // The wait for the job looks at the queue every 50 ms: a few seconds let
    // it take the message off however busy the machine is.
    EXPECT_FALSE(WaitForToolExit(3s)) << "the quit message ended the tool while the job ran";
    EXPECT_TRUE(Exists("first.txt"));
    std::ofstream(release) << "go\n";
    EXPECT_EQ(WaitForToolExit(), 0) << "the tool did not end after the job";
    EXPECT_FALSE(Exists("first.txt")) << "the job's file was not judged before the end";
}

}  // namespace
