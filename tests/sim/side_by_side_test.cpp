// Settling side by side (the Linux --burst): the files of a pass share one
// 500 ms wait, a file found just as it last settled waits no more, and each
// file is checked again just before its job, so that one still being
// written, changed or replaced since its readings is never run early.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"
#include "watch/settle_together.h"

namespace {

class SideBySide : public Scenario {
   protected:
    void SetUp() override
    {
        Scenario::SetUp();
        settleTogether_ = true;
    }
};

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";

std::string JobFor(const std::string& name)
{
    return "conv.exe  " + InDrop(name);
}

std::size_t Pauses()
{
    std::size_t count = 0;
    for (const std::string& call : sim::CallTexts({"Sleep"})) {
        count += call == "Sleep(500)" ? 1u : 0u;
    }
    return count;
}

std::vector<sim::Millis> LaunchTimes()
{
    std::vector<sim::Millis> times;
    for (const sim::Launch& launch : sim::Launches()) {
        times.push_back(launch.at);
    }
    return times;
}

TEST_F(SideBySide, FilesDroppedTogetherShareOneWait)
{
    sim::AddFolder(DropFolder);
    std::vector<std::string> names;
    for (char c = 'a'; c <= 'j'; ++c) {
        names.push_back(std::string(1, c) + ".txt");
        sim::AddProgram(JobFor(names.back())).runMs = 20;
    }
    sim::At(10, [&names] {
        for (const std::string& name : names) {
            sim::AddFile(InDrop(name), 3);
        }
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    // One after another they would start at 510, 1030, 1550, ...
    EXPECT_EQ(LaunchTimes(),
              (std::vector<sim::Millis>{510, 530, 550, 570, 590, 610, 630, 650, 670, 690}));
    EXPECT_EQ(Pauses(), 1u);
    for (const std::string& name : names) {
        EXPECT_FALSE(sim::Exists(InDrop(name))) << name;
    }
}

// A writer that opens, appends and closes the file every 200 ms never holds
// it at the hold test: only its changing size and last write show it busy.
TEST_F(SideBySide, FileAppendedEvery200MsRunsOnlyOnceTheAppendsStop)
{
    const std::string file = InDrop("log.txt");
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("log.txt"));
    sim::At(10, [file] { sim::AddFile(file, 100); });
    constexpr DWORD Appends = 15;  // at 210, 410, ... 3010
    for (DWORD i = 1; i <= Appends; ++i) {
        sim::At(10 + 200 * i, [file, i] { sim::Grow(file, 100 + 100 * i); });
    }
    sim::PostAt(8000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_EQ(sim::Launches().size(), 1u);
    EXPECT_GE(sim::Launches()[0].at, 3010u + 500u);
    EXPECT_EQ(sim::Launches()[0].fileWrites, Appends);  // the whole file
    EXPECT_FALSE(sim::Exists(file));
}

// b.txt settles with a.txt, but while a.txt's job runs, b.txt is written
// again or replaced by another file of the same size (a producer's `mv`): at
// its turn it is settled again, and its job runs on the file as it is then.
TEST_F(SideBySide, FileChangedOrReplacedBeforeItsTurnIsSettledAgain)
{
    const struct {
        const char* what;
        std::function<void()> change;
        sim::Millis runsAt;
    } rows[] = {
        {"written again", [] { sim::Grow(InDrop("b.txt"), 9); }, 2010},
        {"written again, same size", [] { sim::Grow(InDrop("b.txt"), 5); }, 2010},
        // Only the change time tells, and the last look before the job leaves
        // it out (the hold test may move it): the job runs on the content
        // that look found, and the file is deleted only as that look found it.
        {"written again, same size, last write set back",
         [] {
             sim::Grow(InDrop("b.txt"), 5);
             sim::SetLastWrite(InDrop("b.txt"), 0);
         },
         1510},
        {"replaced, same size and last write",
         [] {
             sim::AddFile(InDrop(".b.new"), 5);
             sim::Rename(InDrop(".b.new"), InDrop("b.txt"));
         },
         2010},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor("a.txt")).runMs = 1000;
        sim::AddProgram(JobFor("b.txt"));
        sim::At(10, [] {
            sim::AddFile(InDrop("a.txt"), 5);
            sim::AddFile(InDrop("b.txt"), 5);
        });
        sim::At(1000, row.change);  // a.txt's job runs from 510 to 1510
        sim::PostAt(5000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        ASSERT_EQ(sim::Launches().size(), 2u);
        const sim::Launch& b = sim::Launches()[1];
        EXPECT_EQ(b.commandLine, JobFor("b.txt"));
        EXPECT_EQ(b.at, row.runsAt) << "not settled again";
        EXPECT_EQ(b.indexAtEnd, b.fileIndex);
        EXPECT_EQ(sim::Deletions().back().index, b.fileIndex);
        EXPECT_FALSE(sim::Exists(InDrop("b.txt")));
    }
}

// A file whose job failed stays, and runs again in every pass: found just as
// it last settled, it waits no more; written again, it settles again; held by
// a writer, it waits for the writer as ever.
TEST_F(SideBySide, RememberedFileIsNotWaitedForAgain)
{
    const std::string file = InDrop("f.txt");
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("f.txt")).exitCode = 1;
    sim::At(10, [file] { sim::AddFile(file, 5); });
    sim::At(2000, [] { sim::AddFile(InDrop(".touch1")); });
    sim::At(3000, [file] { sim::Grow(file, 5); });
    sim::At(5000, [file] {
        sim::Hold(file);
        sim::AddFile(InDrop(".touch2"));
    });
    sim::At(6200, [file] { sim::Release(file); });
    sim::PostAt(9000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    // Held, it is set aside, and runs at the first look after its writer let
    // it go unchanged: it still is as it settled.
    EXPECT_EQ(LaunchTimes(), (std::vector<sim::Millis>{510, 2000, 3500, 6500}));
    EXPECT_EQ(sim::Launches()[3].fileWrites, 1u);
    EXPECT_TRUE(sim::Exists(file));
}

// A remembered file written again with the same size and its old last write
// put back (`cp -p` onto it) is no longer as it settled: it settles again.
TEST_F(SideBySide, RememberedFileRewrittenWithItsOldLastWriteSettlesAgain)
{
    const std::string file = InDrop("f.txt");
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("f.txt")).exitCode = 1;
    sim::At(10, [file] { sim::AddFile(file, 5); });
    sim::At(2000, [file] {
        sim::Grow(file, 5);
        sim::SetLastWrite(file, 0);
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchTimes(), (std::vector<sim::Millis>{510, 2500}));
    EXPECT_EQ(sim::Launches()[1].fileChanges, 2u);
    EXPECT_TRUE(sim::Exists(file));
}

// Past one batch, the listing is taken in batches, each settled side by side
// before its jobs; the order stays the listing's. A batch's first readings
// are taken before the wait of the batch ahead of it, so only the first
// batch waits a whole quiet period: behind jobs that take longer than that,
// the next batch has already stood still for it; behind jobs that take no
// time, it waits out only the rest (and one tick, as ticks are cut down).
struct BatchCase {
    const char* name;
    sim::Millis jobMs;
    std::size_t pauses;
    sim::Millis secondBatchAt;  // its first job's start; the third starts as far behind it
    sim::Millis thirdBatchAt;
};

class Batches : public SideBySide, public ::testing::WithParamInterface<BatchCase> {};

constexpr sim::Millis Jobs = 2 * MostSettledTogether;  // two batches of jobs of 1 ms
const BatchCase BatchCases[] = {
    {"JobsTakeNoTime", 0, 2, 511, 1011},
    {"JobsOutlastTheWait", 1, 1, 510 + MostSettledTogether, 510 + Jobs},
};

TEST_P(Batches, LongListingIsSettledInBatchesAndWaitsOnceBehindLongJobs)
{
    const std::size_t files = 2 * MostSettledTogether + 5;
    std::vector<std::string> names;
    sim::AddFolder(DropFolder);
    for (std::size_t i = 0; i < files; ++i) {
        names.push_back("f" + std::to_string(10000 + i));
        sim::AddProgram(JobFor(names.back())).runMs = GetParam().jobMs;
    }
    sim::At(10, [&names] {
        for (const std::string& name : names) {
            sim::AddFile(InDrop(name), 1);
        }
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_EQ(sim::Launches().size(), files);
    for (std::size_t i = 0; i < files; ++i) {
        EXPECT_EQ(sim::Launches()[i].commandLine, JobFor(names[i]));
    }
    EXPECT_EQ(Pauses(), GetParam().pauses);
    EXPECT_EQ(sim::Launches()[0].at, 510u);
    EXPECT_EQ(sim::Launches()[MostSettledTogether].at, GetParam().secondBatchAt);
    EXPECT_EQ(sim::Launches()[2 * MostSettledTogether].at, GetParam().thirdBatchAt);
}

INSTANTIATE_TEST_SUITE_P(SideBySide, Batches, ::testing::ValuesIn(BatchCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A file of the next batch that is written to while the batch ahead of it
// runs has not stood still: it is not run at its turn, but set aside, and
// runs once it has settled, on what it holds then.
TEST_F(SideBySide, AFileWrittenWhileTheBatchAheadRunsIsNotRunAtItsTurn)
{
    const std::size_t files = MostSettledTogether + 5;
    std::vector<std::string> names;
    sim::AddFolder(DropFolder);
    for (std::size_t i = 0; i < files; ++i) {
        names.push_back("f" + std::to_string(10000 + i));
        sim::AddProgram(JobFor(names.back())).runMs = 1;
    }
    const std::string written = InDrop(names[MostSettledTogether + 2]);
    sim::At(10, [&names] {
        for (const std::string& name : names) {
            sim::AddFile(InDrop(name), 1);
        }
    });
    sim::At(300, [written] { sim::Grow(written, 9); });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_EQ(sim::Launches().size(), files);
    const sim::Launch& last = sim::Launches().back();
    EXPECT_EQ(last.file, written);
    EXPECT_EQ(last.fileWrites, 1u) << "run on what it held before its write";
    EXPECT_GT(last.at, sim::Launches()[files - 2].at);
    EXPECT_FALSE(sim::Exists(written));
}

// A change only in a folder below, after a pass that found nothing to do,
// starts a pass that lists nothing: the folder's own entries are as that
// pass left them. A change to the folder's own entries lists it again.
TEST_F(SideBySide, ChangesOnlyBelowAfterAPassWithNothingToDoListNothing)
{
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::AddFile(InDrop(".x"), 1);
    sim::AddProgram(JobFor("b.txt"));
    for (const sim::Millis at : {10u, 200u, 400u, 2000u, 2200u}) {
        sim::At(at, [at] { sim::AddFile(InDrop("sub\\" + std::to_string(at)), 1); });
    }
    sim::At(1000, [] { sim::AddFile(InDrop("b.txt"), 1); });
    sim::PostAt(3000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchTimes(), (std::vector<sim::Millis>{1500}));
    EXPECT_FALSE(sim::Exists(InDrop("b.txt")));
    // The first change's, b.txt's and its deletion's; five changes below passed.
    EXPECT_EQ(sim::CallTexts({"FindFirstFileA"}).size(), 3u);
    EXPECT_EQ(sim::CallTexts({"FindNextChangeNotification"}).size(), 7u);
}

// After a pass that ran a job, a change below lists the folder as before: a
// file whose failure is not waited out (no back-off) runs again at each.
TEST_F(SideBySide, ChangesOnlyBelowAfterAPassThatRanAJobListTheFolder)
{
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::AddProgram(JobFor("a.txt")).exitCode = 1;
    sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
    sim::At(2000, [] { sim::AddFile(InDrop("sub\\1"), 1); });
    sim::At(4000, [] { sim::AddFile(InDrop("sub\\2"), 1); });
    sim::PostAt(6000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchTimes(), (std::vector<sim::Millis>{510, 2000, 4000}));
    EXPECT_EQ(sim::CallTexts({"FindFirstFileA"}).size(), 3u);
}

// A failed file's retry comes when its back-off ends, however many passes
// that list nothing come for changes below in the meantime.
TEST_F(SideBySide, ChangesOnlyBelowNeverPutAFailedFilesRetryOff)
{
    backOffFailures_ = true;
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::AddProgram(JobFor("a.txt")).exitCode = 1;
    sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
    for (sim::Millis at = 600; at < 4000; at += 10) {
        sim::At(at, [at] { sim::AddFile(InDrop("sub\\" + std::to_string(at)), 1); });
    }
    sim::PostAt(4000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    // Back-offs of 1 s, then 2 s, each from the failure before: the first
    // pass at or after each end runs it, as when every pass lists the folder.
    EXPECT_EQ(LaunchTimes(), (std::vector<sim::Millis>{510, 1520, 3560}));
    EXPECT_LT(sim::CallTexts({"FindFirstFileA"}).size(), 10u);
}

}  // namespace
