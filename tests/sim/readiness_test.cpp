// Readiness: a file is handed on once no other process holds it and its size
// has stayed the same over 500 ms; otherwise it is skipped without a word.
// Each scenario runs in both ways of settling: alone, or as a batch of one
// settled side by side and checked again just before its job.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"
#include "watch/settle_together.h"
#include "watch/settled_files.h"
#include "watch/wait_until_settled.h"

namespace {

const std::string File = InDrop("a.txt");

class FileReadiness : public BothSettlings {
   protected:
    Readiness Settle()
    {
        FileIdentity identity;
        if (OneByOne()) {
            return WaitUntilSettled(File.c_str(), identity);
        }
        const Settings& settings = Configure(R"(conv.exe 1,-1,1 D:\in %1)");
        Batch batch;
        SettledFiles remembered;
        AddCandidate(batch, "a.txt");
        SettleSideBySide(settings, batch, remembered);
        // The whole wait, as a file set aside gets before the stop marker.
        SettleRules waitForIt = SettlingOf(settings);
        waitForIt.setAside = false;
        return ReadyForItsJob(File.c_str(), batch.candidates[0], remembered, identity, waitForIt);
    }
};
INSTANTIATE_FOR_BOTH_SETTLINGS(FileReadiness);

std::size_t Count(std::initializer_list<std::string_view> operations, std::string_view text = "")
{
    std::size_t count = 0;
    for (const std::string& call : sim::CallTexts(operations)) {
        count += call.find(text) != std::string::npos ? 1u : 0u;
    }
    return count;
}

TEST_P(FileReadiness, FreeAndCompleteFileIsReadyAfterOneCycle)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(File, 42);
    EXPECT_EQ(Settle(), Readiness::Ready);
    if (!OneByOne()) {
        // Two readings 500 ms apart (the wait counted from the first), then
        // the hold test and a last look.
        ExpectSameLines(
            Timeline(),
            {
                R"(0 CreateFileA("D:\in\a.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file#1)",
                R"(0 GetFileInformationByHandle(file#1) -> 1 [index 2, size 42, writes 0])",
                R"(0 GetFileInformationByHandleEx(file#1, FileBasicInfo) -> 1 [changes 0])",
                R"(0 CloseHandle(file#1) -> 1)",
                R"(0 GetTickCount() -> 0)",
                R"(0 GetTickCount() -> 0)",
                R"(0 Sleep(500))",
                R"(500 CreateFileA("D:\in\a.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file#2)",
                R"(500 GetFileInformationByHandle(file#2) -> 1 [index 2, size 42, writes 0])",
                R"(500 GetFileInformationByHandleEx(file#2, FileBasicInfo) -> 1 [changes 0])",
                R"(500 CloseHandle(file#2) -> 1)",
                R"(500 MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 1)",
                R"(500 CreateFileA("D:\in\a.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file#3)",
                R"(500 GetFileInformationByHandle(file#3) -> 1 [index 2, size 42, writes 0])",
                R"(500 GetFileInformationByHandleEx(file#3, FileBasicInfo) -> 1 [changes 0])",
                R"(500 CloseHandle(file#3) -> 1)",
            });
        return;
    }
    ExpectSameLines(
        Timeline(),
        {
            R"(0 MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 1)",
            R"(0 CreateFileA("D:\in\a.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file#1)",
            R"(0 GetFileInformationByHandle(file#1) -> 1 [index 2, size 42, writes 0])",
            R"(0 GetFileInformationByHandleEx(file#1, FileBasicInfo) -> 1 [changes 0])",
            R"(0 Sleep(500))",
            R"(500 GetFileInformationByHandle(file#1) -> 1 [index 2, size 42, writes 0])",
            R"(500 GetFileInformationByHandleEx(file#1, FileBasicInfo) -> 1 [changes 0])",
            R"(500 CloseHandle(file#1) -> 1)",
            R"(500 MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 1)",
            R"(500 CreateFileA("D:\in\a.txt", 0x80000000, 0x3, NULL, 3, 0x80, NULL) -> file#2)",
            R"(500 GetFileInformationByHandle(file#2) -> 1 [index 2, size 42, writes 0])",
            R"(500 GetFileInformationByHandleEx(file#2, FileBasicInfo) -> 1 [changes 0])",
            R"(500 CloseHandle(file#2) -> 1)",
        });
}

// Only another process's hold ends by waiting: a sharing or lock violation is
// probed every 500 ms; any other refusal to rename answers skip at once.
TEST_P(FileReadiness, RenameProbeWaitsOnlyForAHolder)
{
    const struct {
        const char* what;
        std::function<void()> setUp;
        Readiness answer;
        sim::Millis freeAt;  // never ready before
        std::size_t probes;  // opens that ask for no access, when settled alone
        std::size_t pauses;  // Sleep(500), when settled alone
    } rows[] = {
        {"held by a writer until 1200 ms",
         [] {
             sim::Hold(File);
             sim::At(1200, [] { sim::Release(File); });
         },
         Readiness::Ready, 1200, 3, 3 + 1},
        {"locked until 700 ms",
         [] {
             sim::Find(File)->renameError = ERROR_LOCK_VIOLATION;
             sim::At(700, [] { sim::Release(File); });
         },
         Readiness::Ready, 700, 2, 2 + 1},
        {"no right to rename", [] { sim::Find(File)->renameError = ERROR_ACCESS_DENIED; },
         Readiness::Skip, 0, 1, 0},
        {"deleted while held",
         [] {
             sim::Hold(File);
             sim::At(700, [] { sim::Remove(File); });
         },
         Readiness::Skip, 0, 3, 2},
        {"gone before the call", [] { sim::Remove(File); }, Readiness::Skip, 0, 1, 0},
        {"unreadable", [] { sim::Find(File)->unreadable = true; }, Readiness::Skip, 0, 0, 0},
        {"a folder",
         [] {
             sim::Remove(File);
             sim::AddFolder(File);
         },
         Readiness::Skip, 0, 0, 0},
        {"a folder that cannot be renamed",
         [] {
             sim::Remove(File);
             sim::AddFolder(File).renameError = ERROR_SHARING_VIOLATION;
         },
         Readiness::Skip, 0, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(File, 42);
        row.setUp();

        EXPECT_EQ(Settle(), row.answer);
        EXPECT_GE(sim::Now(), row.freeAt);
        if (OneByOne()) {
            EXPECT_EQ(Count({"CreateFileA"}, ", 0x0, 0x3, NULL, 3, 0x80, NULL)"), row.probes);
            EXPECT_EQ(Count({"Sleep"}, "Sleep(500)"), row.pauses);
        }
        EXPECT_TRUE(sim::Notices().empty());
        EXPECT_TRUE(sim::OpenHandles().empty());
    }
}

// Each cycle compares its own two readings, taken 500 ms apart; the second
// reading of one cycle is never the first of the next. A last reading, just
// before the job, finds the file as it settled. (Side by side, the batch's
// readings take the first scripted sizes, so only the answer is compared.)
TEST_P(FileReadiness, SizeCyclesCompareOnlyTheirOwnTwoReadings)
{
    const struct {
        std::vector<DWORD> readings;
        std::size_t reads;
    } rows[] = {
        {{5, 6, 7, 7}, 4},
        {{10, 20, 20, 20}, 4},
        {{5, 6, 6, 7, 7, 7}, 6},  // carrying 6 over would answer after three readings
        {{1, 2, 3, 4, 5, 5}, 6},
        {{INVALID_FILE_SIZE, INVALID_FILE_SIZE}, 2},  // failed readings agree
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.readings));
        NextRow();
        sim::AddFolder(DropFolder);
        const DWORD last = row.readings.back();
        sim::AddFile(File, last == INVALID_FILE_SIZE ? 99 : last)
            .readings.assign(row.readings.begin(), row.readings.end());

        EXPECT_EQ(Settle(), Readiness::Ready);
        EXPECT_TRUE(sim::OpenHandles().empty());
        if (!OneByOne()) {
            continue;
        }
        EXPECT_EQ(Count({"GetFileInformationByHandle"}), row.reads + 1);
        EXPECT_EQ(Count({"Sleep"}, "Sleep(500)"), row.reads / 2);
        EXPECT_EQ(sim::Now(), 500 * (row.reads / 2));
    }
}

// Writers that neither the first hold test nor the size can see: one that
// opens the file just after that test and rewrites it in place, and one that
// fills a preallocated file, opening and closing it for each chunk. The file
// is ready only once its writer is done with it.
TEST_P(FileReadiness, WriterUnseenBySizeOrFirstHoldTestKeepsItWaiting)
{
    const struct {
        const char* what;
        std::function<void()> setUp;
        sim::Millis writerDone;
    } rows[] = {
        {"held from 150 ms to 3150 ms",
         [] {
             sim::At(150, [] { sim::Hold(File); });
             sim::At(3150, [] { sim::Release(File); });
         },
         3150},
        {"30 chunks of a preallocated file, 100 ms apart",
         [] {
             for (sim::Millis at = 100; at <= 3000; at += 100) {
                 sim::At(at, [] { sim::Grow(File, 3000); });
             }
         },
         3000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(File, 3000);
        row.setUp();

        EXPECT_EQ(Settle(), Readiness::Ready);
        EXPECT_GE(sim::Now(), row.writerDone);
        EXPECT_TRUE(sim::OpenHandles().empty());
    }
}

TEST_P(FileReadiness, FileStillGrowingIsMeasuredAgain)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(File, 10);
    sim::At(300, [] { sim::Grow(File, 20); });
    EXPECT_EQ(Settle(), Readiness::Ready);
    EXPECT_EQ(sim::Now(), 1000u);
    const auto reading = [](int file, int size, int writes) {
        return "GetFileInformationByHandle(file#" + std::to_string(file) +
               ") -> 1 [index 2, size " + std::to_string(size) + ", writes " +
               std::to_string(writes) + "]";
    };
    if (!OneByOne()) {
        // The side-by-side readings differed: the whole wait, from its hold
        // test, and the last look.
        EXPECT_EQ(sim::CallTexts({"GetFileInformationByHandle"}),
                  (std::vector<std::string>{reading(1, 10, 0), reading(2, 20, 1), reading(3, 20, 1),
                                            reading(3, 20, 1), reading(4, 20, 1)}));
        return;
    }
    EXPECT_EQ(sim::CallTexts({"GetFileInformationByHandle"}),
              (std::vector<std::string>{reading(1, 10, 0), reading(1, 20, 1), reading(1, 20, 1),
                                        reading(1, 20, 1), reading(2, 20, 1)}));
    EXPECT_EQ(sim::Now(), 1000u);
}

// With no quiet period a free file is ready at once, with no wait at all,
// and a held one as soon as the hold test finds it let go; the hold test
// still comes just before the job.
TEST_P(FileReadiness, NoQuietPeriodRunsAFileOnceNoOneHoldsIt)
{
    settleMs_ = 0;
    const struct {
        const char* what;
        sim::Millis releasedAt;  // 0: never held
        sim::Millis readyAt;
    } rows[] = {{"free", 0, 0}, {"held until 1200 ms", 1200, 1500}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(File, 42);
        if (row.releasedAt != 0) {
            sim::Hold(File);
            sim::At(row.releasedAt, [] { sim::Release(File); });
        }
        FileIdentity identity;
        const Readiness readiness =
            OneByOne() ? WaitUntilSettled(File.c_str(), identity, SettleRules{0, false}) : Settle();
        EXPECT_EQ(readiness, Readiness::Ready);
        EXPECT_EQ(sim::Now(), row.readyAt);
        EXPECT_EQ(Count({"Sleep"}, "Sleep(500)"), row.releasedAt == 0 ? 0U : 3U);
        EXPECT_EQ(sim::CallTexts({"MoveFileA"}).back(),
                  R"(MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 1)");
    }
}

// A file held for long is told of once per wait, when it has been held for
// five seconds, so that a log can say what the tool waits for; a shorter
// hold is not told of at all.
TEST(HeldLong, IsToldOnceAfterFiveSecondsOfHold)
{
    const struct {
        const char* what;
        sim::Millis releasedAt;
        std::size_t told;
    } rows[] = {{"held 4 s", 4000, 0}, {"held 12 s", 12000, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        sim::Reset();
        sim::AddFolder(DropFolder);
        sim::AddFile(File, 42);
        sim::Hold(File);
        sim::At(row.releasedAt, [] { sim::Release(File); });
        FileIdentity identity;
        EXPECT_EQ(WaitUntilSettled(File.c_str(), identity, SettleRules{DefaultSettleMs, true}),
                  Readiness::Ready);
        const std::vector<sim::HeldLongReport>& heldTold = sim::HeldLongReports();
        ASSERT_EQ(heldTold.size(), row.told);
        if (row.told != 0) {
            EXPECT_EQ(heldTold[0].fullPath, File);
            EXPECT_GE(heldTold[0].at, 5000u);
            EXPECT_LT(heldTold[0].at, 6000u);
        }
    }
}

}  // namespace
