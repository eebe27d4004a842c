// The watch loop: idle cycles, passes over the listing, the stop marker, the
// quit message and the set-up failure, run through the tool's entry, in both
// ways of settling.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"

namespace {

class WatchLoop : public BothSettlings {};
INSTANTIATE_FOR_BOTH_SETTLINGS(WatchLoop);

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";

std::string JobFor(const std::string& name)
{
    return "conv.exe  " + InDrop(name);
}

std::vector<std::string> LaunchedCommandLines()
{
    std::vector<std::string> lines;
    for (const sim::Launch& launch : sim::Launches()) {
        lines.push_back(launch.commandLine);
    }
    return lines;
}

std::size_t CountCalls(std::string_view operation, std::string_view text = "")
{
    std::size_t count = 0;
    for (const std::string& call : sim::CallTexts({operation})) {
        count += call.find(text) != std::string::npos ? 1u : 0u;
    }
    return count;
}

std::size_t Passes()
{
    return CountCalls("FindFirstFileA");
}

// Files already there wait for the first change; a quit message that comes
// while the loop idles ends it at the next look at the queue.
TEST_P(WatchLoop, NoPassAtStartAndQuitEndsWithZero)
{
    sim::AddFolder(DropFolder);
    sim::AddFile(InDrop("a.txt"), 5);
    sim::PostAt(1234, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(Passes(), 0u);
    EXPECT_TRUE(sim::Exists(InDrop("a.txt")));
    ExpectSameLines(Timeline(),
                    {
                        R"(0 GetFullPathNameA("D:\in", 512, buffer, NULL) -> 5 "D:\in")",
                        R"(0 FindFirstChangeNotificationA("D:\in", 1, 0x11) -> change#1)",
                        R"(0 CreateFileA("D:\in", 0x0, 0x7, NULL, 3, 0x2000000, NULL) -> file#2)",
                        R"(0 GetFileInformationByHandle(file#2) -> 1 [index 1, size 0, writes 0])",
                        R"(0 GetFileInformationByHandleEx(file#2, FileBasicInfo) -> 1 [changes 0])",
                        R"(0 CloseHandle(file#2) -> 1)",
                        R"(1250 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x12])",
                        R"(1250 GetMessageA(NULL, 0, 0) -> 0 [0x12])",
                        R"(1250 FindCloseChangeNotification(change#1) -> 1)",
                    });
}

TEST_P(WatchLoop, TakesOneMessagePerIdleCycle)
{
    sim::AddFolder(DropFolder);
    for (const UINT message : {0x400u, 0x401u, WM_QUIT, 0x402u}) {
        sim::PostAt(0, message);
    }
    EXPECT_EQ(RunTool(Tool), 0);
    ExpectSameLines(Timeline(),
                    {
                        R"(0 GetFullPathNameA("D:\in", 512, buffer, NULL) -> 5 "D:\in")",
                        R"(0 FindFirstChangeNotificationA("D:\in", 1, 0x11) -> change#1)",
                        R"(0 CreateFileA("D:\in", 0x0, 0x7, NULL, 3, 0x2000000, NULL) -> file#2)",
                        R"(0 GetFileInformationByHandle(file#2) -> 1 [index 1, size 0, writes 0])",
                        R"(0 GetFileInformationByHandleEx(file#2, FileBasicInfo) -> 1 [changes 0])",
                        R"(0 CloseHandle(file#2) -> 1)",
                        R"(0 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x400])",
                        R"(0 GetMessageA(NULL, 0, 0) -> 1 [0x400])",
                        R"(0 WaitForSingleObject(change#1, 50) -> 0x102)",
                        R"(50 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x401])",
                        R"(50 GetMessageA(NULL, 0, 0) -> 1 [0x401])",
                        R"(50 WaitForSingleObject(change#1, 50) -> 0x102)",
                        R"(100 PeekMessageA(NULL, 0, 0, 0) -> 1 [0x12])",
                        R"(100 GetMessageA(NULL, 0, 0) -> 0 [0x12])",
                        R"(100 FindCloseChangeNotification(change#1) -> 1)",
                    });
    EXPECT_EQ(sim::QueuedMessages(), 1u);
}

TEST_P(WatchLoop, SetUpFailureShowsThePlatformsTextAndEndsWithOne)
{
    const struct {
        const char* what;
        DWORD error;
        const char* text;
    } rows[] = {
        {"no such folder", 0, "The system cannot find the file specified.\r\n"},
        {"access denied", ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {"a code without a text", 1234, "System error 1234."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        if (row.error != 0) {
            sim::AddFolder(R"(D:\nothere)");
            sim::FailCall("FindFirstChangeNotificationA", 1, row.error);
        }
        EXPECT_EQ(RunTool(R"(conv.exe 1,-1,1 D:\nothere %1)"), 1);
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].text, row.text);
        EXPECT_EQ(sim::Notices()[0].caption, R"(D:\nothere\*.*)");
        EXPECT_EQ(sim::Notices()[0].type, MB_ICONINFORMATION);
        EXPECT_EQ(Passes(), 0u);
        EXPECT_TRUE(sim::OpenHandles().empty());  // the platform's text is freed
    }
    // The code is read at once and its text asked for as the platform expects.
    EXPECT_EQ(sim::CallTexts({"GetLastError", "FormatMessageA"}),
              (std::vector<std::string>{
                  "GetLastError() -> 1234",
                  "FormatMessageA(0x1100, NULL, 1234, 0x400, buffer, 0, NULL) -> 0"}));
}

// The deletion of a.txt starts another pass, in which b.txt runs again; the
// subfolder is skipped without a notice.
TEST_P(WatchLoop, FilesThatStayRunAgainInLaterPasses)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("a.txt"));
    sim::AddProgram(JobFor("b.txt")).exitCode = 1;
    sim::At(10, [] {
        sim::AddFile(InDrop("a.txt"), 1);
        sim::AddFile(InDrop("b.txt"), 1);
        sim::AddFolder(InDrop("sub"));
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchedCommandLines(),
              (std::vector<std::string>{JobFor("a.txt"), JobFor("b.txt"), JobFor("b.txt")}));
    EXPECT_EQ(Passes(), 2u);
    EXPECT_FALSE(sim::Exists(InDrop("a.txt")));
    EXPECT_TRUE(sim::Exists(InDrop("b.txt")));
    ASSERT_EQ(sim::Notices().size(), 2u);
    EXPECT_EQ(sim::Notices()[1].caption, "Error!");
    // Only the pass's own two handles are open while the notice shows.
    ASSERT_EQ(sim::Notices()[1].openHandles.size(), 2u);
    EXPECT_EQ(sim::Notices()[1].openHandles[0], "change#1");
    EXPECT_TRUE(sim::Notices()[1].openHandles[1].starts_with("find#"));
}

TEST_P(WatchLoop, DotNamesArePassedOverUntilRenamed)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("part"));
    sim::At(10, [] { sim::AddFile(InDrop(".part"), 1); });
    sim::At(3000, [] { sim::Rename(InDrop(".part"), InDrop("part")); });
    sim::PostAt(6000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(CountCalls("MoveFileA", ".part"), 0u);
    EXPECT_EQ(LaunchedCommandLines(), std::vector<std::string>{JobFor("part")});
    EXPECT_GE(sim::Launches()[0].at, 3000u);
}

// A folder that takes only *.log, where the job (gzip -k) writes its output
// beside its file: the .gz, the excluded log and the other names are never
// looked at, run or deleted; the stop marker still ends the tool.
TEST_P(WatchLoop, NamesTheFilterDoesNotTakeAreNeverTouched)
{
    names_.include[names_.includeCount++] = "*.log";
    names_.exclude[names_.excludeCount++] = "debug*";
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("app1.log")).onEnd = [] { sim::AddFile(InDrop("app1.log.gz"), 1); };
    const std::vector<std::string> untaken = {"app1.log.gz", "debug.log", "notes.txt"};
    sim::At(10, [] {
        sim::AddFile(InDrop("app1.log"), 3);
        sim::AddFile(InDrop("debug.log"), 3);
        sim::AddFile(InDrop("notes.txt"), 3);
    });
    sim::At(4000, [] { sim::AddFile(InDrop("CLOSE!")); });
    sim::PostAt(20000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchedCommandLines(), std::vector<std::string>{JobFor("app1.log")});
    EXPECT_FALSE(sim::Exists(InDrop("app1.log")));
    EXPECT_FALSE(sim::Exists(InDrop("CLOSE!")));
    EXPECT_LT(sim::Now(), 20000u);
    for (const std::string& name : untaken) {
        EXPECT_TRUE(sim::Exists(InDrop(name))) << name;
        // Only the listing names them: no open, no look at their attributes.
        for (const sim::Call& call : sim::Calls()) {
            if (call.text.find(name) != std::string::npos) {
                EXPECT_TRUE(call.text.starts_with("FindFirstFileA") ||
                            call.text.starts_with("FindNextFileA"))
                    << name << ": " << call.text;
            }
        }
    }
}

// A drop folder that goes away, or whose notification fails for good, would
// leave the tool deaf: it ends with 1 and says why, as when it cannot watch
// at the start, so that whoever started it can start it again. Files that a
// pass would have run stay untouched.
TEST_P(WatchLoop, LosingTheDropFolderEndsWithOne)
{
    const struct {
        const char* what;
        sim::Millis at;
        std::function<void()> loss;
        std::string text;
    } rows[] = {
        {"deleted", 100, [] { sim::Remove(DropFolder); },
         "The system cannot find the file specified.\r\n"},
        // Between the watch's set-up and the first look at the folder itself.
        {"gone as the tool starts", 0,
         [] {
             sim::FailCall("CreateFileA", 1, ERROR_PATH_NOT_FOUND, sim::Fail::FromThenOn);
             sim::At(100, [] { sim::AddFile(InDrop("new.txt"), 1); });
         },
         "The system cannot find the path specified.\r\n"},
        {"deleted and made again", 100,
         [] {
             sim::Remove(DropFolder);
             sim::AddFolder(DropFolder);
             sim::AddFile(InDrop("new.txt"), 1);
         },
         R"(The drop folder D:\in was replaced by another folder of the same name, whose )"
         "changes cannot be seen, so the tool ends."},
        {"renamed away", 100, [] { sim::Rename(DropFolder, R"(D:\old)"); },
         "The system cannot find the file specified.\r\n"},
        {"notification failing", 100,
         [] {
             sim::FailCall("FindNextChangeNotification", 1, ERROR_ACCESS_DENIED,
                           sim::Fail::FromThenOn);
             sim::AddFile(InDrop("new.txt"), 1);
         },
         "Access is denied.\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor("new.txt"));
        sim::At(row.at, row.loss);
        sim::PostAt(5000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 1);
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].text, row.text);
        EXPECT_EQ(sim::Notices()[0].caption, R"(D:\in\*.*)");
        EXPECT_EQ(sim::Notices()[0].type, MB_ICONINFORMATION);
        EXPECT_TRUE(sim::Launches().empty());
        EXPECT_EQ(Passes(), 0u);
        EXPECT_LT(sim::Now(), 200u) << "it ended at the quit message, not at the loss";
    }
}

// Where the notification is not signalled when the folder itself goes, the
// quiet idle cycle still looks at the folder now and then, so that the tool
// never stays deaf.
TEST_P(WatchLoop, LosingTheDropFolderUnseenEndsWithOneSoon)
{
    const struct {
        const char* what;
        std::function<void()> loss;
        std::string text;
    } rows[] = {
        {"deleted", [] { sim::Remove(DropFolder); },
         "The system cannot find the file specified.\r\n"},
        {"deleted and made again",
         [] {
             sim::Remove(DropFolder);
             sim::AddFolder(DropFolder);
         },
         R"(The drop folder D:\in was replaced by another folder of the same name, whose )"
         "changes cannot be seen, so the tool ends."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::Inject().folderLossUnseen = true;
        sim::At(100, row.loss);
        sim::PostAt(60 * 1000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 1);
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].text, row.text);
        EXPECT_EQ(Passes(), 0u);
        EXPECT_LE(sim::Now(), 2100u) << "the tool stayed deaf for more than two seconds";
    }
}

// A name that the system refuses to open (on Windows, one that the listing
// can only give with a ? for characters outside the code page) can never
// run: a notice names it, and it stays.
TEST_P(WatchLoop, NameTheSystemCannotOpenIsNamedInANotice)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("b.txt"));
    sim::At(10, [] {
        sim::AddFile(InDrop("??.txt"), 1).openError = ERROR_INVALID_NAME;
        sim::AddFile(InDrop("b.txt"), 1);
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchedCommandLines(), std::vector<std::string>{JobFor("b.txt")});
    EXPECT_TRUE(sim::Exists(InDrop("??.txt")));
    ASSERT_GE(sim::Notices().size(), 1u);
    EXPECT_EQ(sim::Notices()[0].text,
              R"(The listing of D:\in gave the name ??.txt, which the system cannot open (a name )"
              "with characters outside the system's code page is listed with a ? for each), so "
              "it is not run.\nThe file will not be removed.");
    EXPECT_EQ(sim::Notices()[0].caption, "Could not execute:");
}

// A listing without "." and ".." (a drive's root) opens with a real file.
TEST_P(WatchLoop, FirstEntryOfTheListingIsExamined)
{
    sim::AddFolder(DropFolder).dotEntries = false;
    sim::AddProgram(JobFor("a.txt"));
    sim::AddProgram(JobFor("b.txt"));
    sim::At(10, [] {
        sim::AddFile(InDrop("a.txt"), 1);
        sim::AddFile(InDrop("b.txt"), 1);
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(sim::CallTexts({"FindFirstFileA"})[0],
              R"(FindFirstFileA("D:\in\*.*") -> find#4 "a.txt")");
    EXPECT_EQ(LaunchedCommandLines(), (std::vector<std::string>{JobFor("a.txt"), JobFor("b.txt")}));
}

// A drive's root keeps its separator however it is typed: "D:" alone would be
// the current folder of drive D. It is watched and listed as the root, and a
// file's path holds one separator, in the job's command line as in the
// deletion of the file and of the stop marker.
TEST_P(WatchLoop, DriveRootIsWatchedAsTheRoot)
{
    for (const char* typed : {R"(D:\)", R"(D:\\)"}) {
        SCOPED_TRACE(typed);
        NextRow();
        sim::AddFolder(R"(D:\)").dotEntries = false;
        sim::AddProgram(R"(conv.exe  D:\a.txt D:\)");
        sim::At(10, [] { sim::AddFile(R"(D:\a.txt)", 1); });
        sim::At(3000, [] { sim::AddFile(R"(D:\close!)"); });

        EXPECT_EQ(RunTool(std::string("conv.exe 1,-1,1 ") + typed + " %1 %~p1"), 0);
        EXPECT_EQ(sim::CallTexts({"FindFirstChangeNotificationA"}),
                  std::vector<std::string>{
                      R"(FindFirstChangeNotificationA("D:\", 1, 0x11) -> change#1)"});
        ASSERT_EQ(sim::Launches().size(), 1u);
        EXPECT_EQ(sim::CallTexts({"FindFirstFileA"})[0],
                  R"(FindFirstFileA("D:\*.*") -> find#4 "a.txt")");
        EXPECT_EQ(sim::Launches()[0].currentDirectory, R"(D:\)");
        EXPECT_EQ(sim::CallTexts({"DeleteFileA"}),
                  (std::vector<std::string>{R"(DeleteFileA("D:\a.txt") -> 1)",
                                            R"(DeleteFileA("D:\close!") -> 1)"}));
        EXPECT_TRUE(sim::Notices().empty());
    }
}

// The marker is met before readiness: the entries before it are handled, it
// is deleted after 500 ms, and the entries after it stay unexamined.
TEST_P(WatchLoop, StopMarkerInAnyCaseEndsThePass)
{
    for (const char* marker : {"close!", "CLOSE!", "Close!", "cLoSe!"}) {
        SCOPED_TRACE(marker);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor("a.txt")).runMs = 100;
        sim::At(10, [marker] {
            sim::AddFile(InDrop("z.txt"), 1);
            sim::AddFile(InDrop(marker));
            sim::AddFile(InDrop("a.txt"), 1);
            sim::SetListingOrder(DropFolder, {"a.txt", marker, "z.txt"});
        });

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_EQ(LaunchedCommandLines(), std::vector<std::string>{JobFor("a.txt")});
        EXPECT_EQ(CountCalls("MoveFileA", marker), 0u);
        EXPECT_EQ(CountCalls("MoveFileA", "z.txt"), 0u);
        EXPECT_TRUE(sim::Exists(InDrop("z.txt")));
        EXPECT_FALSE(sim::Exists(InDrop(marker)));
        // Side by side, the marker was listed already as the batch was taken.
        std::vector<std::string> expected = {
            "610 DeleteFileA(\"D:\\in\\a.txt\") -> 1",
            "610 FindNextFileA(find#4) -> 1 \"" + std::string(marker) + "\"",
            "610 Sleep(500)",
            "1110 DeleteFileA(\"D:\\in\\" + std::string(marker) + "\") -> 1",
            "1110 FindClose(find#4) -> 1",
            "1110 FindCloseChangeNotification(change#1) -> 1",
        };
        if (!OneByOne()) {
            expected.erase(expected.begin() + 1);
        }
        const std::vector<std::string> timeline = Timeline();
        const std::vector<std::string> ending(
            timeline.end() - static_cast<std::ptrdiff_t>(expected.size()), timeline.end());
        ExpectSameLines(ending, expected);
    }
}

TEST_P(WatchLoop, NamesLikeTheMarkerAreNotIt)
{
    const struct {
        const char* name;
        bool run;
    } rows[] = {{"close!.txt", true}, {"close", true}, {"xclose!", true}, {".close!", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor(row.name));
        sim::At(10, [&row] { sim::AddFile(InDrop(row.name), 1); });
        sim::PostAt(5000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_EQ(sim::Launches().size(), row.run ? 1u : 0u);
        EXPECT_EQ(CountCalls("Sleep", "Sleep(500)"), row.run ? 1u : 0u);  // its size cycle only
        EXPECT_EQ(sim::Exists(InDrop(row.name)), !row.run);
    }
}

// A folder named like the marker ends the tool too (a way to keep the tool
// off a folder), after the same pause, and stays; the entries after it are
// not examined. Nothing is shown.
TEST_P(WatchLoop, FolderNamedLikeTheMarkerEndsTheToolAndStays)
{
    for (const char* name : {"close!", "Close!"}) {
        SCOPED_TRACE(name);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor("z.txt"));
        sim::At(10, [name] {
            sim::AddFolder(InDrop(name));
            sim::AddFile(InDrop("z.txt"), 1);
            sim::SetListingOrder(DropFolder, {name, "z.txt"});
        });
        sim::PostAt(5000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_LT(sim::Now(), 5000u) << "it ended at the quit message, not at the folder";
        EXPECT_TRUE(sim::Exists(InDrop(name)));
        EXPECT_TRUE(sim::Exists(InDrop("z.txt")));
        EXPECT_TRUE(LaunchedCommandLines().empty());
        EXPECT_EQ(CountCalls("DeleteFileA", name), 1u);
        EXPECT_EQ(CountCalls("Sleep", "Sleep(500)"), 1u);
        EXPECT_TRUE(sim::Notices().empty());
    }
}

// A marker that cannot be deleted (another user's in a shared folder, say)
// ends the tool with 0 all the same, and every later start in its first pass.
// The Windows tool shows nothing (a message box would hold every unattended
// start); where notices are log lines, one names the marker and says why.
TEST_P(WatchLoop, StopMarkerThatCannotBeDeletedEndsWithZero)
{
    const std::string denied =
        R"(The stop marker D:\in\close! could not be removed: Access is denied.)"
        "\nThe tool ends, and will end again at each start until the marker is removed.";
    const std::string inUse =
        R"(The stop marker D:\in\close! could not be removed: The process cannot access )"
        "the file because it is being used by another process.\nThe tool ends, and will end "
        "again at each start until the marker is removed.";
    const struct {
        const char* what;
        DWORD error;
        bool said;  // as the Linux tool
        std::vector<std::string> notices;
    } rows[] = {
        {"access denied", ERROR_ACCESS_DENIED, false, {}},
        {"access denied, said", ERROR_ACCESS_DENIED, true, {denied}},
        {"still open elsewhere", ERROR_SHARING_VIOLATION, false, {}},
        {"still open elsewhere, said", ERROR_SHARING_VIOLATION, true, {inUse}},
        {"gone already, said", ERROR_FILE_NOT_FOUND, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sayWhenMarkerStays_ = row.said;
        sim::AddFolder(DropFolder);
        sim::At(10, [] { sim::AddFile(InDrop("close!")); });
        sim::FailCall("DeleteFileA", 1, row.error);
        sim::PostAt(5000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_LT(sim::Now(), 5000u) << "it ended at the quit message, not at the marker";
        ASSERT_EQ(NoticeTexts(), row.notices);
        if (!row.notices.empty()) {
            EXPECT_EQ(sim::Notices()[0].caption, R"(D:\in\*.*)");
            EXPECT_EQ(sim::Notices()[0].type, MB_ICONINFORMATION);
        }
        // The pause before the deletion stays.
        const std::vector<std::string> calls = sim::CallTexts({"Sleep", "DeleteFileA"});
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "Sleep(500)");
        EXPECT_TRUE(calls[1].starts_with(R"(DeleteFileA("D:\in\close!"))")) << calls[1];
    }
}

// A file dropped while a job runs is not in the current listing; the pass
// after it follows at once (no quiet wait in between) and runs it.
TEST_P(WatchLoop, ChangesDuringAPassStartTheNextOne)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("a.txt")).runMs = 1000;
    sim::AddProgram(JobFor("b.txt"));
    sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
    sim::At(800, [] { sim::AddFile(InDrop("b.txt"), 1); });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchedCommandLines(), (std::vector<std::string>{JobFor("a.txt"), JobFor("b.txt")}));
    const std::vector<std::string> timeline = Timeline();
    const auto firstClose =
        std::find(timeline.begin(), timeline.end(), "1510 FindClose(find#4) -> 1");
    ASSERT_NE(firstClose, timeline.end());
    // Side by side, a.txt's readings took one handle more.
    const std::string file = OneByOne() ? "file#10" : "file#11";
    const std::string find = OneByOne() ? "find#11" : "find#12";
    ExpectSameLines(
        std::vector<std::string>(firstClose + 1, firstClose + 9),
        {
            "1510 PeekMessageA(NULL, 0, 0, 0) -> 0",
            "1510 WaitForSingleObject(change#1, 50) -> 0x0",
            "1510 FindNextChangeNotification(change#1) -> 1",
            R"(1510 CreateFileA("D:\in", 0x0, 0x7, NULL, 3, 0x2000000, NULL) -> )" + file,
            "1510 GetFileInformationByHandle(" + file + ") -> 1 [index 1, size 0, writes 0]",
            "1510 GetFileInformationByHandleEx(" + file + ", FileBasicInfo) -> 1 [changes 0]",
            "1510 CloseHandle(" + file + ") -> 1",
            "1510 FindFirstFileA(\"D:\\in\\*.*\") -> " + find + " \".\"",
        });
}

// Changes below the drop folder start passes over the folder itself, but the
// files below it are never run; a job's own writes there count too.
TEST_P(WatchLoop, ChangesBelowTheFolderStartPassesButAreNeverRun)
{
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::Program& job = sim::AddProgram(JobFor("a.txt"));
    job.exitCode = 1;  // a.txt stays, so only the job's write can start the next pass
    job.onEnd = [] {
        if (!sim::Exists(InDrop(R"(sub\a.out)"))) {
            sim::AddFile(InDrop(R"(sub\a.out)"), 7);
        }
    };
    sim::At(10, [] { sim::AddFile(InDrop(R"(sub\x.txt)"), 1); });
    sim::At(2000, [] { sim::AddFile(InDrop("a.txt"), 1); });
    sim::PostAt(9000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(Passes(), 3u);  // sub\x.txt, a.txt, and the job's sub\a.out
    EXPECT_EQ(LaunchedCommandLines(), (std::vector<std::string>{JobFor("a.txt"), JobFor("a.txt")}));
    EXPECT_EQ(CountCalls("MoveFileA", "x.txt"), 0u);
}

// A quit message that comes while a job runs is taken off by the job's wait
// but not lost: the job ends and is judged as usual (its file deleted, or its
// notice shown), then the pass ends there and the tool with 0. The entries
// after it stay unexamined, as after the stop marker.
TEST_P(WatchLoop, QuitDuringAJobEndsTheToolAfterItsOutcome)
{
    const struct {
        const char* what;
        DWORD exitCode;
        bool fileStays;
        std::vector<std::string> captions;
    } rows[] = {{"job succeeds", 0, false, {}}, {"job fails", 3, true, {"Error!"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::Program& job = sim::AddProgram(JobFor("a.txt"));
        job.runMs = 2000;
        job.exitCode = row.exitCode;
        sim::AddProgram(JobFor("b.txt"));
        sim::At(10, [] {
            sim::AddFile(InDrop("a.txt"), 1);
            sim::AddFile(InDrop("b.txt"), 1);
            sim::SetListingOrder(DropFolder, {"a.txt", "b.txt"});
        });
        sim::PostAt(1500, WM_QUIT);
        sim::At(8000, [] { sim::AddFile(InDrop("close!")); });  // ends a tool that carried on

        EXPECT_EQ(RunTool(Tool), 0);
        ASSERT_EQ(LaunchedCommandLines(), std::vector<std::string>{JobFor("a.txt")});
        EXPECT_LT(sim::Launches()[0].at, 1500u) << "the quit came before the job";
        EXPECT_EQ(sim::Now(), sim::Launches()[0].at + 2000) << "it did not end with the job";
        EXPECT_EQ(sim::Exists(InDrop("a.txt")), row.fileStays);
        EXPECT_TRUE(sim::Exists(InDrop("b.txt")));
        std::vector<std::string> captions;
        for (const sim::Notice& notice : sim::Notices()) {
            captions.push_back(notice.caption);
        }
        EXPECT_EQ(captions, row.captions);
        EXPECT_EQ(CountCalls("GetMessageA", "[0x12]"), 1u);
        const std::vector<std::string> calls = sim::CallTexts();
        EXPECT_EQ(calls.back(), "FindCloseChangeNotification(change#1) -> 1");
        EXPECT_TRUE(calls[calls.size() - 2].starts_with("FindClose(find#")) << calls.back();
    }
}

// One that comes while readiness waits stays queued through a job that ends
// before its first slice runs out, and ends the tool after the pass.
TEST_P(WatchLoop, QuitDuringReadinessEndsTheToolAfterThePass)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("a.txt"));
    sim::At(10, [] {
        sim::AddFile(InDrop("a.txt"), 1);
        sim::Hold(InDrop("a.txt"));
    });
    sim::At(400, [] { sim::Release(InDrop("a.txt")); });
    sim::PostAt(100, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_FALSE(sim::Exists(InDrop("a.txt")));
    EXPECT_EQ(Passes(), 1u);  // the deletion's pass never comes
    const std::vector<std::string> calls = sim::CallTexts();
    EXPECT_EQ(calls.back(), "FindCloseChangeNotification(change#1) -> 1");
    EXPECT_EQ(calls[calls.size() - 2], "GetMessageA(NULL, 0, 0) -> 0 [0x12]");
}

TEST_P(WatchLoop, UnreadableFileIsSkippedInEveryPass)
{
    sim::AddFolder(DropFolder);
    sim::At(10, [] { sim::AddFile(InDrop("u.txt"), 1).unreadable = true; });
    sim::At(1000, [] { sim::AddFile(InDrop(".touch")); });
    sim::PostAt(3000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(CountCalls("MoveFileA", "u.txt"), 2u);
    EXPECT_TRUE(sim::Launches().empty());
    EXPECT_TRUE(sim::Notices().empty());
    EXPECT_TRUE(sim::Exists(InDrop("u.txt")));
}

// The times of the tool's listings.
std::vector<sim::Millis> ListingTimes()
{
    std::vector<sim::Millis> times;
    for (const sim::Call& call : sim::Calls()) {
        if (call.text.starts_with("FindFirstFileA(")) {
            times.push_back(call.at);
        }
    }
    return times;
}

// The pauses between the given times.
std::vector<sim::Millis> GapsBetween(const std::vector<sim::Millis>& times)
{
    std::vector<sim::Millis> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(times[i] - times[i - 1]);
    }
    return gaps;
}

const std::string UnlistedAccessDenied =
    R"(The drop folder D:\in cannot be listed: Access is denied.)"
    "\nThe tool tries again every few seconds and goes on once it can.";

// A listing that cannot be read leaves every entry unexamined: it is tried
// again after a pause that doubles from one idle slice up to 4 s, with no
// change needed, while the tool keeps taking quit messages. A share that is
// unreachable for a moment thus costs nothing; one that stays so gets one
// notice after about a second, and the tool goes on trying. A listing with no
// entries (an empty drive root) is no failure.
TEST_P(WatchLoop, ListingThatCannotBeReadIsTriedAgainWithBackOff)
{
    const struct {
        const char* what;
        DWORD error;
        sim::Fail mode;
        std::size_t listings;
        bool runs;
        std::vector<std::string> notices;
    } rows[] = {
        {"refused once", ERROR_ACCESS_DENIED, sim::Fail::Once, 3, true, {}},
        {"refused for good",
         ERROR_ACCESS_DENIED,
         sim::Fail::FromThenOn,
         11,
         false,
         {UnlistedAccessDenied}},
        {"nothing listed", ERROR_FILE_NOT_FOUND, sim::Fail::FromThenOn, 1, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobFor("a.txt"));
        sim::FailCall("FindFirstFileA", 1, row.error, row.mode);
        sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
        sim::PostAt(20000, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        EXPECT_LT(sim::Now(), 20100u) << "the quit message was not taken at once";
        EXPECT_EQ(Passes(), row.listings);
        EXPECT_EQ(LaunchedCommandLines().size(), row.runs ? 1u : 0u);
        ASSERT_EQ(NoticeTexts(), row.notices);
        if (!row.notices.empty()) {
            EXPECT_EQ(sim::Notices()[0].caption, R"(D:\in\*.*)");
            EXPECT_EQ(sim::Notices()[0].type, MB_ICONINFORMATION);
            // Shown at the first try after a second of failures, not before.
            EXPECT_EQ(sim::Notices()[0].at, ListingTimes()[5]);
            EXPECT_EQ(
                GapsBetween(ListingTimes()),
                (std::vector<sim::Millis>{50, 100, 200, 400, 800, 1600, 3200, 4000, 4000, 4000}));
        }
    }
}

// A listing that works again ends the failures: the next streak of them
// starts its back-off from one slice again, and gets a notice of its own.
TEST_P(WatchLoop, EachStreakOfFailedListingsGetsItsNotice)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobFor("a.txt"));
    sim::AddProgram(JobFor("b.txt"));
    // Listings 1 to 7 fail, 8 (a.txt) and 9 (after its deletion) work, and
    // 10 to 16 fail again.
    for (std::size_t nth = 1; nth <= 16; ++nth) {
        if (nth != 8 && nth != 9) {
            sim::FailCall("FindFirstFileA", nth, ERROR_ACCESS_DENIED);
        }
    }
    sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
    sim::At(20000, [] { sim::AddFile(InDrop("b.txt"), 1); });
    sim::PostAt(40000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    EXPECT_EQ(LaunchedCommandLines(), (std::vector<std::string>{JobFor("a.txt"), JobFor("b.txt")}));
    EXPECT_EQ(NoticeTexts(),
              (std::vector<std::string>{UnlistedAccessDenied, UnlistedAccessDenied}));
    const std::vector<sim::Millis> times = ListingTimes();
    ASSERT_EQ(times.size(), 18u);
    // The second streak: listings 10 to 17.
    EXPECT_EQ(GapsBetween({times.begin() + 9, times.begin() + 17}),
              (std::vector<sim::Millis>{50, 100, 200, 400, 800, 1600, 3200}));
}

// A drop folder that goes while its listing fails is lost as always: the
// next try finds it gone, and the tool ends with 1 and the platform's reason.
TEST_P(WatchLoop, FolderGoneWhileItsListingFailsEndsWithOne)
{
    sim::AddFolder(DropFolder);
    sim::FailCall("FindFirstFileA", 1, ERROR_ACCESS_DENIED, sim::Fail::FromThenOn);
    sim::At(10, [] { sim::AddFile(InDrop("a.txt"), 1); });
    sim::At(2000, [] { sim::Remove(DropFolder); });
    sim::PostAt(20000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 1);
    EXPECT_EQ(NoticeTexts(),
              (std::vector<std::string>{UnlistedAccessDenied,
                                        "The system cannot find the file specified.\r\n"}));
    EXPECT_LE(sim::Now(), 2000u + 4000u) << "the loss was not seen at the next try";
}

// A notification that stays signalled, or a wait that keeps failing, starts
// pass after pass; from the fourth in a row on, each is paced by 50 ms.
TEST_P(WatchLoop, EndlessChangesArePaced)
{
    const struct {
        const char* what;
        bool stuck;
        bool waitFails;
    } rows[] = {{"stuck signalled", true, false}, {"wait fails", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::Inject().notificationStuck = row.stuck;
        if (row.waitFails) {
            sim::FailCall("WaitForSingleObject", 1, sim::ErrorInvalidHandle, sim::Fail::FromThenOn);
        }
        sim::PostAt(1025, WM_QUIT);

        EXPECT_EQ(RunTool(Tool), 0);
        // Three passes at 0, then one every 50 ms up to the one at 1050, after
        // which the queue shows the quit message.
        EXPECT_EQ(Passes(), 3u + 1050u / 50u);
        EXPECT_EQ(CountCalls("Sleep", "Sleep(50)"), Passes() - 3u);
    }
}

}  // namespace
