// The simulator's own checks: they must catch a misused handle, and a run
// that would never end must be stopped rather than hang the suite.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "scenario.h"

namespace {

using SimulatorChecks = Scenario;

TEST_F(SimulatorChecks, HandleClosedTwiceOrByTheWrongOperationFailsTheTest)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(InDrop("a.txt"));
    const HANDLE file = CreateFileA(InDrop("a.txt").c_str(), GENERIC_READ, 0x3, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(sim::OpenHandles(), std::vector<std::string>{"file#1"});
    EXPECT_NONFATAL_FAILURE(FindClose(file), "no find handle");
    CloseHandle(file);
    EXPECT_NONFATAL_FAILURE(CloseHandle(file), "already closed");
    EXPECT_NONFATAL_FAILURE(FindClose(INVALID_HANDLE_VALUE), "without a failed FindFirstFileA");
    EXPECT_TRUE(sim::OpenHandles().empty());
}

// FailCall fails the chosen call of an operation (once, or from then on) as
// Windows reports a failure, logs it like any other, and changes nothing
// else; a close that fails still lets the handle go, so closing it again is
// the caller's fault.
TEST_F(SimulatorChecks, FailedCallsFailAsWindowsReportsThem)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(InDrop("a.txt"));
    const std::string path = InDrop("a.txt");
    sim::FailCall("MoveFileA", 2, ERROR_SHARING_VIOLATION);
    sim::FailCall("DeleteFileA", 1, ERROR_ACCESS_DENIED, sim::Fail::FromThenOn);
    sim::FailCall("CloseHandle", 1, sim::ErrorInvalidHandle);

    const std::vector<BOOL> moves = {MoveFileA(path.c_str(), path.c_str()),
                                     MoveFileA(path.c_str(), path.c_str()),
                                     MoveFileA(path.c_str(), path.c_str())};
    EXPECT_EQ(moves, (std::vector<BOOL>{TRUE, FALSE, TRUE}));
    EXPECT_EQ(DeleteFileA(path.c_str()), FALSE);
    EXPECT_EQ(DeleteFileA(path.c_str()), FALSE);
    EXPECT_TRUE(sim::Exists(path));
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0x3, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(CloseHandle(file), FALSE);
    EXPECT_EQ(GetLastError(), sim::ErrorInvalidHandle);
    EXPECT_TRUE(sim::OpenHandles().empty());
    EXPECT_NONFATAL_FAILURE(CloseHandle(file), "already closed");

    std::vector<std::string> failed;
    for (const sim::Call& call : sim::Calls()) {
        if (call.failedByRequest) {
            failed.push_back(call.text);
        }
    }
    EXPECT_EQ(failed, (std::vector<std::string>{
                          R"(MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 0 (error 32))",
                          R"(DeleteFileA("D:\in\a.txt") -> 0 (error 5))",
                          R"(DeleteFileA("D:\in\a.txt") -> 0 (error 5))",
                          "CloseHandle(file#1) -> 0 (error 6)",
                      }));
    EXPECT_EQ(sim::CallCounts().at("MoveFileA"), 3u);
    EXPECT_NONFATAL_FAILURE(sim::FailCall("Sleep", 1, ERROR_ACCESS_DENIED), "cannot fail");
    EXPECT_NONFATAL_FAILURE(sim::FailCall("MoveFile", 1, ERROR_ACCESS_DENIED), "no operation");
}

// A writer that never lets go holds the tool in readiness for ever, by
// design: no time-out, no look at the queue. The simulator stops the run.
TEST_F(SimulatorChecks, RunThatWouldNeverEndIsStopped)
{
    sim::SetTimeLimit(60 * 1000);
    sim::AddFolder(DropFolder);
    sim::At(10, [] {
        sim::AddFile(InDrop("a.txt"));
        sim::Hold(InDrop("a.txt"));
    });
    sim::PostAt(1000, WM_QUIT);

    EXPECT_EQ(RunTool(R"(conv.exe 1,-1,1 D:\in %1)"), std::nullopt);
    EXPECT_NE(whyStuck_.find("virtual time"), std::string::npos) << whyStuck_;
    EXPECT_GE(sim::CallTexts({"MoveFileA"}).size(), 119u);  // one probe per 500 ms
    EXPECT_EQ(sim::QueuedMessages(), 1u);                   // the quit is never looked at
}

}  // namespace
