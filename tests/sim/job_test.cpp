// Jobs: the command line, the launch and its second try, the wait, and the
// judgement of the exit code with its deletion or notice.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "job/run_job.h"
#include "platform/platform.h"
#include "scenario.h"

namespace {

using Job = Scenario;

const std::string File = InDrop("a.txt");
const std::string Conv = R"(conv.exe  D:\in\a.txt)";  // for the template " %1"

// Runs one job on D:\in\a.txt with the settings of `commandLine`; whether a
// quit message came while it ran.
bool RunOn(const Settings& settings)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(File, 10);
    return RunJob(settings, File.c_str(), "a.txt", IdentityOf(File));
}

// The operations of the job's last steps, in the order they were called.
std::vector<std::string> Ending()
{
    std::vector<std::string> names;
    for (const std::string& call : sim::CallTexts(
             {"GetExitCodeProcess", "CloseHandle", "CreateFileA", "GetFileInformationByHandle",
              "GetFileInformationByHandleEx", "DeleteFileA", "MessageBoxA"})) {
        names.push_back(call.substr(0, call.find('(')));
    }
    return names;
}

// Every field of a STARTUPINFOA, to compare it whole with the one expected.
auto Fields(const STARTUPINFOA& startup)
{
    return std::tie(startup.cb, startup.lpReserved, startup.lpDesktop, startup.lpTitle,
                    startup.dwFlags, startup.cbReserved2, startup.lpReserved2);
}

TEST_F(Job, StartsDetachedAtItsPriorityInTheDropFolder)
{
    const struct {
        const char* options;
        DWORD creationFlags;
    } rows[] = {{"1,-1,0", 0x48}, {"1,-1,1", 0x28}, {"1,-1,2", 0x88}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        NextRow();
        sim::AddProgram(Conv);
        RunOn(Configure(std::string("conv.exe ") + row.options + R"( D:\in %1)"));

        ASSERT_EQ(sim::Launches().size(), 1u);
        const sim::Launch& launch = sim::Launches()[0];
        EXPECT_TRUE(launch.applicationNameNull);
        EXPECT_EQ(launch.commandLine, Conv);
        EXPECT_TRUE(launch.securityAttributesNull);
        EXPECT_EQ(launch.inheritHandles, FALSE);
        EXPECT_EQ(launch.creationFlags, row.creationFlags);
        EXPECT_TRUE(launch.environmentNull);
        EXPECT_EQ(launch.currentDirectory, DropFolder);
        STARTUPINFOA expected{};
        expected.cb = sizeof expected;
        expected.dwFlags = STARTF_FORCEONFEEDBACK;
        EXPECT_EQ(Fields(launch.startup), Fields(expected));
        EXPECT_FALSE(sim::Exists(File));
        EXPECT_TRUE(sim::Notices().empty());
        EXPECT_TRUE(sim::OpenHandles().empty());
    }
}

TEST_F(Job, SecondTryHasThePriorityClassAlone)
{
    // Refused once: only the detached try is; from then on: both are.
    const struct {
        const char* options;
        sim::Fail refusal;
        DWORD firstFlags;
        DWORD secondFlags;
        bool started;
    } rows[] = {
        {"1,-1,0", sim::Fail::Once, 0x48, 0x40, true},
        {"1,-1,1", sim::Fail::Once, 0x28, 0x20, true},
        {"1,-1,2", sim::Fail::Once, 0x88, 0x80, true},
        {"1,-1,1", sim::Fail::FromThenOn, 0x28, 0x20, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.options) + (row.started ? " second try starts" : " refused"));
        NextRow();
        sim::AddProgram(Conv);
        sim::FailCall("CreateProcessA", 1, ERROR_ACCESS_DENIED, row.refusal);
        RunOn(Configure(std::string("conv.exe ") + row.options + R"( D:\in %1)"));

        ASSERT_EQ(sim::Launches().size(), 2u);
        EXPECT_EQ(sim::Launches()[0].creationFlags, row.firstFlags);
        EXPECT_EQ(sim::Launches()[1].creationFlags, row.secondFlags);
        EXPECT_EQ(sim::Launches()[1].commandLine, Conv);
        EXPECT_EQ(sim::Launches()[1].currentDirectory, DropFolder);
        EXPECT_EQ(sim::Exists(File), !row.started);
        if (row.started) {
            EXPECT_TRUE(sim::Notices().empty());
        } else {
            // The command line itself is the text; nothing was waited for.
            ASSERT_EQ(sim::Notices().size(), 1u);
            EXPECT_EQ(sim::Notices()[0].text, Conv);
            EXPECT_EQ(sim::Notices()[0].caption, "Could not execute:");
            EXPECT_EQ(sim::Notices()[0].type, MB_OK);
            EXPECT_TRUE(sim::CallTexts({"WaitForSingleObject"}).empty());
        }
        EXPECT_TRUE(sim::OpenHandles().empty());
    }
}

TEST_F(Job, CommandLineIsTheProgramOneBlankAndTheExpansion)
{
    const struct {
        const char* settings;
        const char* commandLine;
    } rows[] = {
        {R"(conv.exe 1,-1,1 D:\in %1)", R"(conv.exe  D:\in\a.txt)"},
        {R"(conv.exe 1,-1,1 D:\in)", "conv.exe "},  // empty template: one trailing blank
        {R"(conv.exe 1,-1,1 D:\in   -x %~n.x1  )", "conv.exe    -x a.txt  "},
        {R"("C:\My Tools\conv.exe" 1,-1,1 "D:\in"-o %~qn1)", R"(C:\My Tools\conv.exe -o a)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        NextRow();
        sim::AddProgram(row.commandLine);
        RunOn(Configure(row.settings));
        ASSERT_EQ(sim::Launches().size(), 1u);
        EXPECT_EQ(sim::Launches()[0].commandLine, row.commandLine);
        EXPECT_FALSE(sim::Exists(File));
    }
}

// The "Error!" notice of a job whose template expanded to `expansion` and
// that failed with `code` (as the notice writes it).
std::string FailureNotice(const std::string& expansion, const std::string& code)
{
    return "Call to conv.exe with parameters \n" + expansion + "\nreturned error code " + code +
           ".\nThe file D:\\in\\a.txt will not be removed.";
}

TEST_F(Job, ExitCodeIsJudgedByTheFailureRange)
{
    const struct {
        const char* range;
        DWORD exitCode;
        const char* failedAs;  // the code as the notice writes it; null: a success
        std::string expansion = " D:\\in\\a.txt";  // of the template " %1"; empty: no template
    } rows[] = {
        {"1,-1", 0, nullptr},
        {"1,-1", 1, "1 (0x1)"},
        {"1,-1", 255, "255 (0xFF)"},
        {"1,-1", 0xFFFFFFFF, "4294967295 (0xFFFFFFFF)"},
        {"1,-1", 0xABCDEF, "11259375 (0xABCDEF)"},
        {"0,0", 7, nullptr},
        {"0,0", 0, "0 (0x0)"},
        {"5,2", 3, nullptr},
        {"5,2", 2, "2 (0x2)"},
        {"-5,5", 6, nullptr},
        {"-5,5", 0xFFFFFFFB, "4294967291 (0xFFFFFFFB)"},
        // The notice shows the expansion, not the command line: empty here.
        {"1,-1", 1, "1 (0x1)", ""},
    };
    for (const auto& row : rows) {
        const std::string settings = std::string("conv.exe ") + row.range + R"( D:\in)" +
                                     (row.expansion.empty() ? "" : " %1");
        SCOPED_TRACE(settings + " exit code " + std::to_string(row.exitCode));
        NextRow();
        sim::AddProgram("conv.exe " + row.expansion).exitCode = row.exitCode;
        RunOn(Configure(settings));

        // Both handles are closed before the file is judged; a success
        // deletes it once it proved to be the file that the job ran on.
        const bool success = row.failedAs == nullptr;
        const std::vector<std::string> ending =
            success ? std::vector<std::string>{"GetExitCodeProcess",
                                               "CloseHandle",
                                               "CloseHandle",
                                               "CreateFileA",
                                               "GetFileInformationByHandle",
                                               "GetFileInformationByHandleEx",
                                               "CloseHandle",
                                               "DeleteFileA"}
                    : std::vector<std::string>{"GetExitCodeProcess", "CloseHandle", "CloseHandle",
                                               "MessageBoxA"};
        EXPECT_EQ(Ending(), ending);
        EXPECT_EQ(sim::Exists(File), !success);
        if (success) {
            EXPECT_TRUE(sim::Notices().empty());
            continue;
        }
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].text, FailureNotice(row.expansion, row.failedAs));
        EXPECT_EQ(sim::Notices()[0].caption, "Error!");
        EXPECT_EQ(sim::Notices()[0].type, MB_SYSTEMMODAL | MB_ICONINFORMATION);
        EXPECT_TRUE(sim::Notices()[0].openHandles.empty());
    }
}

// The wait looks at the queue after every 50 ms slice that times out and
// takes one message off; all but the quit message are dropped unlooked-at,
// and that one is remembered for the watch loop, the job still awaited.
TEST_F(Job, WaitsInSlicesAndDropsTheMessagesItFinds)
{
    sim::AddProgram(Conv).runMs = 180;
    sim::PostAt(10, 0x400);
    sim::PostAt(20, WM_QUIT);
    sim::PostAt(60, 0x401);
    sim::PostAt(70, 0x402);
    EXPECT_TRUE(RunOn(Configure(R"(conv.exe 1,-1,1 D:\in %1)")));

    ExpectSameLines(
        Timeline(),
        {
            R"(0 CreateProcessA(NULL, "conv.exe  D:\in\a.txt", NULL, NULL, 0, 0x28, NULL, "D:\in") -> 1 process#1 thread#2)",
            R"(0 WaitForSingleObject(process#1, 50) -> 0x102)",
            R"(50 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x400])",
            R"(50 GetMessageA(NULL, 0, 0) -> 1 [0x400])",
            R"(50 WaitForSingleObject(process#1, 50) -> 0x102)",
            R"(100 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x12])",
            R"(100 GetMessageA(NULL, 0, 0) -> 0 [0x12])",
            R"(100 WaitForSingleObject(process#1, 50) -> 0x102)",
            R"(150 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x401])",
            R"(150 GetMessageA(NULL, 0, 0) -> 1 [0x401])",
            R"(150 WaitForSingleObject(process#1, 50) -> 0x0)",
            R"(180 GetExitCodeProcess(process#1) -> 1, code 0)",
            R"(180 CloseHandle(process#1) -> 1)",
            R"(180 CloseHandle(thread#2) -> 1)",
            R"(180 CreateFileA("D:\in\a.txt", 0x0, 0x3, NULL, 3, 0x80, NULL) -> file#3)",
            R"(180 GetFileInformationByHandle(file#3) -> 1 [index 2, size 10, writes 0])",
            R"(180 GetFileInformationByHandleEx(file#3, FileBasicInfo) -> 1 [changes 0])",
            R"(180 CloseHandle(file#3) -> 1)",
            R"(180 DeleteFileA("D:\in\a.txt") -> 1)",
        });
    EXPECT_EQ(sim::QueuedMessages(), 1u);  // one message per slice: 0x402 is still there
}

// Only a quit message that the wait takes tells the watch loop to end: other
// messages do not, nor one still queued when a job ends within its first
// slice (the idle cycle takes that one).
TEST_F(Job, TellsWhetherTheWaitTookAQuitMessage)
{
    const struct {
        const char* what;
        sim::Millis runMs;
        std::vector<UINT> messages;
        bool quit;
        std::size_t left;
    } rows[] = {
        {"no message", 120, {}, false, 0},
        {"other messages", 120, {0x400, 0x401}, false, 0},
        {"quit among them", 120, {0x400, WM_QUIT}, true, 0},
        {"quit while a quick job runs", 30, {WM_QUIT}, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddProgram(Conv).runMs = row.runMs;
        for (const UINT message : row.messages) {
            sim::PostAt(10, message);
        }
        EXPECT_EQ(RunOn(Configure(R"(conv.exe 1,-1,1 D:\in %1)")), row.quit);
        EXPECT_EQ(sim::QueuedMessages(), row.left);
        EXPECT_FALSE(sim::Exists(File)) << "the job was not judged";
    }
}

// A wait that fails, or an exit code that cannot be read, never counts as a
// success: the file stays and the notice says that no code came back, and
// the platform's reason (on Linux: the signal that ended the job).
TEST_F(Job, OutcomeThatCannotBeLearntKeepsTheFile)
{
    const struct {
        const char* failing;
        DWORD error;
        const char* reason;
    } rows[] = {{"WaitForSingleObject", sim::ErrorInvalidHandle, "error 6"},
                {"GetExitCodeProcess", ERROR_ACCESS_DENIED, "Access is denied"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failing);
        NextRow();
        sim::AddProgram(Conv).runMs = 120;  // its code would be 0, a success
        sim::FailCall(row.failing, 1, row.error);
        RunOn(Configure(R"(conv.exe 1,-1,1 D:\in %1)"));

        EXPECT_TRUE(sim::Exists(File));
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].text,
                  "Call to conv.exe with parameters \n D:\\in\\a.txt\ndid not report an exit "
                  "code: " +
                      std::string(row.reason) + ".\nThe file D:\\in\\a.txt will not be removed.");
        EXPECT_EQ(sim::Notices()[0].caption, "Error!");
        EXPECT_EQ(sim::Notices()[0].type, MB_SYSTEMMODAL | MB_ICONINFORMATION);
        EXPECT_TRUE(sim::Notices()[0].openHandles.empty());
        // A failing wait is not repeated.
        EXPECT_EQ(sim::CallTexts({"WaitForSingleObject"}).size(),
                  std::string_view(row.failing) == "WaitForSingleObject" ? 1u : 3u);
    }
}

// A success whose file cannot be deleted would run again in every pass without
// a word: the notice names the file and the platform's reason.
TEST_F(Job, SuccessWhoseFileCannotBeDeletedSaysWhy)
{
    sim::AddProgram(Conv);
    sim::AddFolder(DropFolder);
    sim::AddFile(File);
    sim::FailCall("DeleteFileA", 1, ERROR_ACCESS_DENIED);
    RunJob(Configure(R"(conv.exe 1,-1,1 D:\in %1)"), File.c_str(), "a.txt", IdentityOf(File));

    EXPECT_EQ(sim::CallTexts({"DeleteFileA"}),
              std::vector<std::string>{R"(DeleteFileA("D:\in\a.txt") -> 0 (error 5))"});
    EXPECT_TRUE(sim::Exists(File));
    ASSERT_EQ(sim::Notices().size(), 1u);
    EXPECT_EQ(sim::Notices()[0].text,
              "Call to conv.exe with parameters \n D:\\in\\a.txt\nsucceeded, but the file "
              "D:\\in\\a.txt could not be removed: Access is denied.\nIt is run again in every "
              "later pass.");
    EXPECT_EQ(sim::Notices()[0].caption, "Not removed:");
    EXPECT_EQ(sim::Notices()[0].type, MB_SYSTEMMODAL | MB_ICONINFORMATION);
}

// Only the file that the job ran on is deleted: one that another took the
// place of, or that was written again, while the job ran stays for the next
// pass, which runs it on its new content: no notice. A file that the job
// itself moved or deleted needs nothing.
TEST_F(Job, SuccessDeletesOnlyTheFileTheJobRanOn)
{
    const std::string NoNotice;  // whatever became of the file
    const struct {
        const char* what;
        std::function<void()> duringJob;
        bool stays;
        std::string notice;
    } rows[] = {
        {"left as it was", [] {}, false, ""},
        {"replaced by a rename", [] { sim::Rename(InDrop("tmp.csv"), File); }, true, NoNotice},
        {"replaced by a new file",
         [] {
             sim::Remove(File);
             sim::AddFile(File, 10);
         },
         true, NoNotice},
        {"written again, same size", [] { sim::Grow(File, 10); }, true, NoNotice},
        {"written again, same size, last write set back (cp -p)",
         [] {
             sim::Grow(File, 10);
             sim::SetLastWrite(File, 0);
         },
         true, NoNotice},
        {"grown", [] { sim::Grow(File, 99); }, true, NoNotice},
        {"moved away by the job", [] { sim::Rename(File, InDrop("done.csv")); }, false, ""},
        {"deleted by the job", [] { sim::Remove(File); }, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(File, 10);
        sim::AddFile(InDrop("tmp.csv"), 20);
        sim::AddProgram(Conv).onEnd = row.duringJob;
        RunJob(Configure(R"(conv.exe 1,-1,1 D:\in %1)"), File.c_str(), "a.txt", IdentityOf(File));

        EXPECT_EQ(sim::Exists(File), row.stays);
        EXPECT_EQ(NoticeTexts(), row.notice.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{row.notice});
        for (const sim::Notice& notice : sim::Notices()) {
            EXPECT_EQ(notice.caption, "Not removed:");
        }
    }
}

}  // namespace
