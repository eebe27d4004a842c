// Files that stay after their job are not run again and again: one changed
// by its own successful job waits until it changes once more, and, where
// failures back off, a failed file waits out its back-off unless it changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"

namespace {

class StayedFiles : public BothSettlings {};
INSTANTIATE_FOR_BOTH_SETTLINGS(StayedFiles);

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";
const std::string File = InDrop("a.txt");
const std::string Job = "conv.exe  " + File;

std::size_t Runs()
{
    std::size_t runs = 0;
    for (const sim::Launch& launch : sim::Launches()) {
        runs += launch.commandLine == Job ? 1u : 0u;
    }
    return runs;
}

// A job that fails on the file and writes a report below the drop folder,
// which starts a pass, from 10 ms on; the tool is asked to quit at 8 s.
void ArrangeFailingJobThatWritesIntoTheTree()
{
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::Program& job = sim::AddProgram(Job);
    job.exitCode = 3;
    job.onEnd = [] { sim::AddFile(InDrop(R"(sub\report.txt)"), 1); };
    sim::At(10, [] { sim::AddFile(File, 5); });
    sim::PostAt(8000, WM_QUIT);
}

// New content that a producer delivers while the job of the old one runs
// and succeeds (a `mv` onto the name, or the file written again) is new
// work: it runs once more, on its own job, and is deleted after it, without
// a notice. One job at a time and two.
TEST_P(StayedFiles, NewContentDeliveredDuringASuccessfulJobRunsOnItsOwnJob)
{
    const struct {
        const char* what;
        std::function<void()> deliver;
    } rows[] = {
        {"replaced by a rename", [] { sim::Rename(InDrop(".v2.tmp"), File); }},
        {"written again", [] { sim::Grow(File, 9); }},
    };
    for (const std::uint32_t jobs : {1u, 2u}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", jobs " + std::to_string(jobs));
            NextRow();
            mostJobs_ = jobs;
            backOffFailures_ = true;
            sim::AddFolder(DropFolder);
            int ended = 0;
            sim::AddProgram(Job).onEnd = [&ended, &row] {
                if (++ended == 1) {
                    row.deliver();
                }
            };
            sim::At(10, [] {
                sim::AddFile(InDrop(".v2.tmp"), 7);
                sim::AddFile(File, 5);
            });
            sim::PostAt(8000, WM_QUIT);

            EXPECT_EQ(RunTool(Tool), 0);
            EXPECT_EQ(Runs(), 2u);
            EXPECT_FALSE(sim::Exists(File));
            EXPECT_EQ(NoticeCaptions(), std::vector<std::string>{});
        }
    }
}

// A job that rewrites its own input and succeeds runs once more on what it
// wrote; found changed again after that second success, the file is kept
// (no job read what is there now) with one notice, and runs again only once
// its producer writes it: then once more, and kept again.
TEST_P(StayedFiles, FileChangedByItsOwnSuccessfulJobRunsAgainOnlyOnceChanged)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(Job).onEnd = [] { sim::Grow(File, 5); };
    sim::At(10, [] { sim::AddFile(File, 5); });
    sim::At(4000, [] { sim::Grow(File, 5); });
    sim::PostAt(8000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(Runs(), 4u);
    EXPECT_EQ(NoticeCaptions(), (std::vector<std::string>{"Not removed:", "Not removed:"}));
    EXPECT_TRUE(sim::Exists(File));
}

// A failing job that writes a report into the drop tree starts a pass with
// each run. With failures backing off, the unchanged file runs again only as
// each back-off ends (1 s, 2 s, 4 s, ...), with one short line after the
// first notice; a change made meanwhile runs it at once, as a new failure.
// (Side by side, a file found as it last settled needs no new 500 ms.)
TEST_P(StayedFiles, FailingJobThatWritesIntoTheTreeBacksOff)
{
    const struct {
        const char* what;
        sim::Millis changedAt;  // 0: never
        std::size_t runs[2];    // one by one, side by side
        unsigned lastFailures;  // in a row, unchanged, at the last run: one by one
    } rows[] = {
        {"unchanged", 0, {3, 4}, 3},
        {"changed meanwhile", 1200, {4, 4}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        backOffFailures_ = true;
        ArrangeFailingJobThatWritesIntoTheTree();
        if (row.changedAt != 0) {
            sim::At(row.changedAt, [] { sim::Grow(File, 6); });
        }

        EXPECT_EQ(RunTool(Tool), 0);
        const std::size_t runs = row.runs[OneByOne() ? 0 : 1];
        EXPECT_EQ(Runs(), runs);
        ASSERT_EQ(sim::Notices().size(), runs);
        // Whole the first time in each state; one line for each failure again.
        EXPECT_EQ(sim::Notices()[0].text.find("failed again"), std::string::npos);
        const unsigned failures = OneByOne() ? row.lastFailures : 4 - (row.changedAt != 0 ? 1 : 0);
        const std::string& last = sim::Notices().back().text;
        const std::string line = File + " failed again, unchanged (error code 3 (0x3)), " +
                                 std::to_string(failures) + " times in a row; it is not run " +
                                 "again for " + std::to_string(1u << (failures - 1)) +
                                 " s unless it changes.";
        EXPECT_EQ(last, line);
        EXPECT_TRUE(sim::Exists(File));
        // Each job is told which run on its content it is: the last, as
        // many as the failures in a row its notice counts.
        ASSERT_EQ(sim::StartingAttempts().size(), runs);
        EXPECT_EQ(sim::StartingAttempts().front(), 1u);
        EXPECT_EQ(sim::StartingAttempts().back(), failures);
    }
}

// Without the back-off (the Windows tool, paced by its notices), each of the
// job's own writes runs the failed file again.
TEST_P(StayedFiles, WithoutBackOffAFailedFileRunsAtEachPass)
{
    ArrangeFailingJobThatWritesIntoTheTree();

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_GT(Runs(), 5u);
    for (const sim::Notice& notice : sim::Notices()) {
        EXPECT_EQ(notice.text.find("failed again"), std::string::npos);
    }
}

// A back-off that ends during a pass which looked at its file before then
// (a long job of another file ran meanwhile) still brings the file's retry
// right after that pass, not only with the next change or the next retry.
TEST_P(StayedFiles, ABackOffThatEndsDuringAPassBringsItsRetryRightAfterIt)
{
    backOffFailures_ = true;
    sim::AddFolder(DropFolder);
    sim::AddProgram(Job).exitCode = 3;
    const std::string other = InDrop("b.txt");
    sim::Program& longJob = sim::AddProgram("conv.exe  " + other);
    longJob.exitCode = 3;
    longJob.runMs = 1000;
    sim::At(10, [] { sim::AddFile(File, 5); });          // fails at 510: back-off until 1510
    sim::At(1000, [other] { sim::AddFile(other, 5); });  // runs from 1500 to 2500
    sim::PostAt(6000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    std::vector<sim::Millis> runs;
    for (const sim::Launch& launch : sim::Launches()) {
        if (launch.commandLine == Job) {
            runs.push_back(launch.at);
        }
    }
    // Right after the pass (plus its 500 ms again one by one); b.txt's
    // own retry would have come at 3500.
    const sim::Millis retry = OneByOne() ? 3000 : 2500;
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[1], retry);
}

// Where the platform records its jobs, a failure that it remembers and the
// tool's own memory does not hold (the tool started anew, or forgot the
// file for newer ones) keeps its effect: a file backing off runs once its
// back-off is over, not at once, and one given up not at all until it
// changes. Without the recall, such a file runs at once.
TEST_P(StayedFiles, AFailureRecalledFromTheRecordOfJobsKeepsItsBackOff)
{
    const struct {
        const char* what;
        bool recall;
        RecalledFailure failure;
        sim::Millis earliest, latest;  // the first run; 0, 0: none
    } rows[] = {
        {"backing off, 3 s left", true, {3, 1000, 4000, FALSE}, 3010, 4010},
        {"given up", true, {2, 1000, 0, TRUE}, 0, 0},
        {"not recalled", false, {3, 1000, 4000, FALSE}, 10, 1010},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        backOffFailures_ = true;
        recallFailures_ = row.recall;
        sim::AddFolder(DropFolder);
        sim::AddProgram(Job).exitCode = 3;
        // Dropped while the tool watches, the file recorded as an earlier run
        // left it: the same content.
        sim::At(10, [failure = row.failure] {
            sim::AddFile(File, 5);
            sim::RecordEarlierFailure(File, failure);
        });
        sim::PostAt(8000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        if (row.latest == 0) {
            EXPECT_EQ(Runs(), 0u);
            continue;
        }
        ASSERT_GE(Runs(), 1u);
        EXPECT_GE(sim::Launches()[0].at, row.earliest);
        EXPECT_LE(sim::Launches()[0].at, row.latest);
    }
}

}  // namespace
