// More than one job at a time: up to N jobs run at once, started in the
// listing's order as slots free up; a file is in one job at a time; each job
// is judged by itself, with its own notice; the stop marker and a quit start
// no new job and end only once the running ones have been judged.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"

namespace {

class Jobs : public BothSettlings {
   protected:
    void SetUp() override
    {
        BothSettlings::SetUp();
        mostJobs_ = 2;
        backOffFailures_ = true;  // as on Linux, where --jobs is
    }
};
INSTANTIATE_FOR_BOTH_SETTLINGS(Jobs);

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";

std::string JobOn(const std::string& name)
{
    return "conv.exe  " + InDrop(name);
}

// The most launches whose jobs ran at the same time.
std::size_t MostAtOnce()
{
    std::size_t most = 0;
    for (const sim::Launch& launch : sim::Launches()) {
        std::size_t together = 0;
        for (const sim::Launch& other : sim::Launches()) {
            const bool overlaps =
                other.at <= launch.at && (!other.ended || other.endedAt > launch.at);
            together += overlaps ? 1u : 0u;
        }
        most = std::max(most, together);
    }
    return most;
}

std::vector<std::string> LaunchedFiles()
{
    std::vector<std::string> files;
    for (const sim::Launch& launch : sim::Launches()) {
        files.push_back(launch.file);
    }
    return files;
}

// Drops the files `names` at once, each with a job of a second that
// succeeds but on "c", which fails with exit code 3; a quit comes at 20 s.
void DropJobsOfASecond(const std::vector<std::string>& names)
{
    sim::AddFolder(DropFolder);
    for (const std::string& name : names) {
        sim::Program& job = sim::AddProgram(JobOn(name));
        job.runMs = 1000;
        job.exitCode = name == "c" ? 3 : 0;
    }
    sim::At(10, [names] {
        for (const std::string& name : names) {
            sim::AddFile(InDrop(name), 1);
        }
    });
    sim::PostAt(20000, WM_QUIT);
}

// Five files, two slots, jobs of a second: they run two at a time in the
// listing's order, each deleted after its own success, and a failed one kept
// with a notice of its own.
TEST_P(Jobs, RunTwoAtATimeInTheListingsOrderEachJudgedByItself)
{
    const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    DropJobsOfASecond(names);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_GE(sim::Launches().size(), 5u);
    const std::vector<std::string> files = LaunchedFiles();
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + 5),
              (std::vector<std::string>{InDrop("a"), InDrop("b"), InDrop("c"), InDrop("d"),
                                        InDrop("e")}));
    EXPECT_EQ(MostAtOnce(), 2u);
    // The second starts while the first runs; the next only as one ends.
    EXPECT_LT(sim::Launches()[1].at, sim::Launches()[0].endedAt);
    EXPECT_GE(sim::Launches()[2].at, sim::Launches()[0].at + 1000);
    for (const std::string& name : names) {
        EXPECT_EQ(sim::Exists(InDrop(name)), name == "c") << name;
    }
    ASSERT_FALSE(sim::Notices().empty());
    EXPECT_EQ(sim::Notices()[0].caption, "Error!");
    EXPECT_NE(sim::Notices()[0].text.find(InDrop("c")), std::string::npos);
    for (const sim::Notice& notice : sim::Notices()) {
        EXPECT_EQ(notice.text.find(InDrop("a")), std::string::npos) << notice.text;
    }
}

// Each job is reported to the platform as it is about to start, and once
// more when it has been judged, with its exit code and what became of its
// file: what the Linux tool's job lines (and a journal) are made of.
TEST_P(Jobs, EachJobIsReportedAsItStartsAndOnceJudged)
{
    const std::vector<std::string> names = {"a", "b", "c"};
    DropJobsOfASecond(names);

    EXPECT_EQ(RunTool(Tool), 0);
    // c fails, and runs again after each back-off until the quit.
    EXPECT_EQ(sim::JobsStarting(), LaunchedFiles());
    ASSERT_EQ(sim::JobsEnded().size(), sim::Launches().size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool failed = name == "c";
        std::size_t reports = 0;
        for (const sim::JobRecord& report : sim::JobsEnded()) {
            if (report.fullPath != InDrop(name)) {
                continue;
            }
            ++reports;
            EXPECT_EQ(report.end, JobEnd::Exited);
            EXPECT_EQ(report.code, failed ? 3u : 0u);
            EXPECT_EQ(report.succeeded, !failed);
            EXPECT_EQ(report.fate, failed ? FileFate::Kept : FileFate::Deleted);
        }
        const std::vector<std::string> launched = LaunchedFiles();
        EXPECT_EQ(reports, static_cast<std::size_t>(
                               std::count(launched.begin(), launched.end(), InDrop(name))));
        EXPECT_EQ(reports == 1, !failed);
    }
    // A job is reported judged only once it has ended: by the time of the
    // n-th report, at least n jobs have ended.
    for (std::size_t i = 0; i < sim::JobsEnded().size(); ++i) {
        const sim::Millis at = sim::JobsEnded()[i].at;
        const auto ended = std::count_if(
            sim::Launches().begin(), sim::Launches().end(),
            [&](const sim::Launch& launch) { return launch.ended && launch.endedAt <= at; });
        EXPECT_GE(static_cast<std::size_t>(ended), i + 1) << "report " << i;
    }
}

// A change while a long job runs starts a pass, which must not start the file
// again: it is in a job until that job has been judged.
TEST_P(Jobs, AFileInAJobIsNotTakenAgainByTheNextPass)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobOn("long")).runMs = 5000;
    sim::AddProgram(JobOn("other")).runMs = 10;
    sim::AddProgram(JobOn("third")).runMs = 10;
    sim::At(10, [] { sim::AddFile(InDrop("long"), 1); });
    sim::At(2000, [] { sim::AddFile(InDrop("other"), 1); });
    sim::At(3000, [] { sim::AddFile(InDrop("third"), 1); });
    sim::PostAt(12000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    const std::vector<std::string> files = LaunchedFiles();
    EXPECT_EQ(std::count(files.begin(), files.end(), InDrop("long")), 1);
    EXPECT_EQ(std::count(files.begin(), files.end(), InDrop("other")), 1);
    EXPECT_FALSE(sim::Exists(InDrop("long")));
    EXPECT_FALSE(sim::Exists(InDrop("other")));
    // The short job ran and was judged while the long one went on.
    EXPECT_FALSE(sim::Exists(InDrop("third")));
    ASSERT_EQ(sim::Launches().size(), 3u);
    EXPECT_LT(sim::Launches()[1].endedAt, sim::Launches()[0].endedAt);
}

// The stop marker, and a quit message, start no new job: the running ones
// finish and are judged (their files deleted), and only then does the tool end.
TEST_P(Jobs, StopMarkerAndQuitLetTheRunningJobsFinishAndStartNoNewOne)
{
    for (const bool byMarker : {true, false}) {
        SCOPED_TRACE(byMarker ? "close!" : "quit message");
        NextRow();
        mostJobs_ = 2;
        backOffFailures_ = true;
        sim::AddFolder(DropFolder);
        for (const std::string name : {"a", "b", "c"}) {
            sim::AddProgram(JobOn(name)).runMs = 3000;
        }
        sim::At(10, [] {
            sim::AddFile(InDrop("a"), 1);
            sim::AddFile(InDrop("b"), 1);
        });
        if (byMarker) {
            sim::At(1000, [] { sim::AddFile(InDrop("close!"), 0); });
        } else {
            sim::PostAt(1000, WM_QUIT);
        }
        sim::At(1000, [] { sim::AddFile(InDrop("c"), 1); });

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_EQ(LaunchedFiles(), (std::vector<std::string>{InDrop("a"), InDrop("b")}));
        EXPECT_FALSE(sim::Exists(InDrop("a")));
        EXPECT_FALSE(sim::Exists(InDrop("b")));
        EXPECT_TRUE(sim::Exists(InDrop("c")));
        for (const sim::Launch& launch : sim::Launches()) {
            EXPECT_TRUE(launch.ended && launch.exitCodeRead) << launch.file;
        }
        EXPECT_GE(sim::Now(), 3000u);  // it waited for them
    }
}

// A file whose job succeeded but which could not be deleted stays as it was,
// and every later pass runs it again, whatever started the pass: also one
// that only a change in a folder below started, after a pass that found the
// file still in its job. Its notice is told once for the content. Where such
// files are kept, it waits for a change instead, and runs once.
TEST_P(Jobs, AFileThatCouldNotBeDeletedRunsAgainOrWaitsAndIsToldOnce)
{
    // One by one it settles again from 1000, and the pass that the change at
    // 1200 brings finds it in its job.
    const struct {
        const char* what;
        bool keep;
        std::vector<sim::Millis> oneByOne, sideBySide;
    } rows[] = {{"runs again", false, {510, 1500}, {510, 1000, 1200}},
                {"kept", true, {510}, {510}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        keepUndeletable_ = row.keep;
        sim::AddFolder(DropFolder);
        sim::AddFolder(InDrop("sub"));
        sim::AddProgram(JobOn("a.txt")).runMs = 100;
        sim::FailCall("DeleteFileA", 1, ERROR_ACCESS_DENIED, sim::Fail::FromThenOn);
        sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
        for (const sim::Millis at : {550u, 1000u, 1200u}) {  // the first while the job runs
            sim::At(at, [at] { sim::AddFile(InDrop("sub\\" + std::to_string(at)), 1); });
        }
        sim::PostAt(2000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        std::vector<sim::Millis> starts;
        for (const sim::Launch& launch : sim::Launches()) {
            starts.push_back(launch.at);
        }
        EXPECT_EQ(starts, OneByOne() ? row.oneByOne : row.sideBySide);
        EXPECT_TRUE(sim::Exists(InDrop("a.txt")));
        EXPECT_EQ(sim::Notices().size(), 1u);
        const char* const fate = row.keep ? "It is not run again until it changes."
                                          : "It is run again in every later pass.";
        for (const sim::Notice& notice : sim::Notices()) {
            EXPECT_EQ(notice.caption, "Not removed:");
            EXPECT_NE(notice.text.find(fate), std::string::npos) << notice.text;
        }
    }
}

// A job that ends while the pass waits for another file to settle (or to be
// let go by its writer) is judged as it ends: its file is deleted then, not
// once the other file's wait is over, so its slot, its deletion and the
// length that its line tells are the job's own.
TEST_P(Jobs, AJobThatEndsWhileAnotherFileSettlesIsJudgedAsItEnds)
{
    const struct {
        const char* what;
        bool held;  // b.txt is held by its writer, rather than still
    } rows[] = {{"another file settles", false}, {"another file is held", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        mostJobs_ = 2;
        backOffFailures_ = true;
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobOn("a.txt")).runMs = 200;
        sim::AddProgram(JobOn("b.txt"));
        sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
        sim::At(600, [held = row.held] {
            sim::AddFile(InDrop("b.txt"), 1);
            if (held) {
                sim::Hold(InDrop("b.txt"));
                sim::At(1800, [] { sim::Release(InDrop("b.txt")); });
            }
        });
        sim::PostAt(4000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        ASSERT_FALSE(sim::Launches().empty());
        const sim::Launch& a = sim::Launches()[0];
        ASSERT_EQ(a.file, InDrop("a.txt"));
        ASSERT_TRUE(a.ended);
        ASSERT_FALSE(sim::Deletions().empty());
        EXPECT_EQ(sim::Deletions()[0].path, InDrop("a.txt"));
        EXPECT_EQ(sim::Deletions()[0].at, a.endedAt);
        EXPECT_FALSE(sim::Exists(InDrop("b.txt")));
    }
}

}  // namespace
