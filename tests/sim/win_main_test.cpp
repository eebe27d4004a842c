// The entry: the usage notice and 2 for a command line it cannot use, or the
// settings it reads handed to the watch loop, whose result it returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"

namespace {

using Entry = Scenario;

TEST_F(Entry, RefusedCommandLineShowsTheUsageAndEndsWithTwo)
{
    const std::string tooLong(600, 'p');
    for (const std::string& commandLine :
         {std::string(), std::string("job.exe 1,2,3"), std::string(R"(job.exe D:\drop)"),
          std::string(R"("" 1,2,3 D:\drop %1)"), tooLong + R"( 1,2,3 D:\drop)"}) {
        SCOPED_TRACE(commandLine);
        NextRow();
        sim::AddFolder(R"(D:\drop)");
        EXPECT_EQ(RunTool(commandLine), 2);
        // Nothing else happens: no folder is watched, no program is run.
        EXPECT_EQ(
            sim::CallTexts(),
            std::vector<std::string>{
                R"(MessageBoxA(NULL, "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams", "Skorvel v0.3 Usage:", 0x0) -> 1)"});
    }
}

// What start-up reads is what the watch loop and the jobs use: the folder less
// its trailing separator, the default range and priority, the template.
TEST_F(Entry, SettingsReachTheWatchLoopAndItsResultIsReturned)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(R"(conv.exe  "D:\in\my file.txt")");
    sim::At(10, [] { sim::AddFile(InDrop("my file.txt"), 3); });
    sim::PostAt(3000, WM_QUIT);

    EXPECT_EQ(RunTool(R"(conv.exe "" D:\in\ %~qf1)"), 0);
    EXPECT_EQ(sim::CallTexts({"FindFirstChangeNotificationA"})[0],
              R"(FindFirstChangeNotificationA("D:\in", 1, 0x11) -> change#1)");
    EXPECT_EQ(sim::CallTexts({"FindFirstFileA"})[0].substr(0, 25), R"(FindFirstFileA("D:\in\*.*)");
    ASSERT_EQ(sim::Launches().size(), 1u);
    EXPECT_EQ(sim::Launches()[0].creationFlags, NORMAL_PRIORITY_CLASS | DETACHED_PROCESS);
    EXPECT_FALSE(sim::Exists(InDrop("my file.txt")));  // exit code 0 is a success by default
}

// A relative folder is completed from the tool's current folder at start,
// before anything uses it: the job runs in the drop folder, where a path
// relative to the tool's folder would name another file. The watch, the
// listing, the job's path and working folder and the deletion all get the
// full path.
TEST_F(Entry, RelativeDirnameIsMadeAbsoluteAtStart)
{
    const struct {
        const char* typed;
        const char* current;
        const char* folder;
    } rows[] = {
        {"in", R"(D:\work)", R"(D:\work\in)"},
        {R"(.\in\)", R"(D:\work)", R"(D:\work\in)"},
        {R"(sub\..\in\\)", R"(D:\work)", R"(D:\work\in)"},
        {"in/", R"(D:\work)", R"(D:\work\in)"},  // Windows reads the slash as a separator
        {R"(\work\in)", R"(D:\other)", R"(D:\work\in)"},
        {"D:in", R"(D:\work)", R"(D:\work\in)"},
        {".", R"(D:\work\in)", R"(D:\work\in)"},
        {R"(D:\work\in)", R"(C:\tool)", R"(D:\work\in)"},
        {R"(\)", R"(D:\work)", R"(D:\)"},
        {"..", R"(D:\work)", R"(D:\)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.typed) + " in " + row.current);
        NextRow();
        sim::SetCurrentFolder(row.current);
        const std::string folder = row.folder;
        const std::string file = folder + (folder.ends_with('\\') ? "" : "\\") + "a.txt";
        sim::AddFolder(folder);
        sim::AddProgram("conv.exe  " + file);
        sim::At(10, [&] { sim::AddFile(file, 1); });
        sim::PostAt(3000, WM_QUIT);

        EXPECT_EQ(RunTool(std::string("conv.exe 1,-1,1 ") + row.typed + " %1"), 0);
        const std::vector<std::string> calls = sim::CallTexts();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_TRUE(calls[0].starts_with("GetFullPathNameA(")) << calls[0];
        EXPECT_EQ(calls[1],
                  "FindFirstChangeNotificationA(\"" + folder + "\", 1, 0x11) -> change#1");
        ASSERT_EQ(sim::Launches().size(), 1u);
        EXPECT_EQ(sim::Launches()[0].currentDirectory, folder);
        EXPECT_FALSE(sim::Exists(file));
    }
}

// The folder's full path must fit its buffer with room for the search
// pattern (507 characters), as a folder typed in full must; a longer one is
// refused with the usage notice rather than cut into another folder's name.
// A full path that cannot be formed at all shows the platform's reason.
TEST_F(Entry, FolderWhoseFullPathDoesNotFitIsRefused)
{
    const std::string usage =
        "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams";
    const struct {
        const char* what;
        std::size_t fullLength;  // of D:\ccc...\in
        DWORD error;
        int exitCode;
        std::string caption;  // of the one notice
    } rows[] = {
        {"507 characters", 507, 0, 1, "D:\\" + std::string(501, 'c') + "\\in\\*.*"},
        {"508 characters", 508, 0, 2, "Skorvel v0.3 Usage:"},
        {"600 characters", 600, 0, 2, "Skorvel v0.3 Usage:"},
        {"no full path", 20, ERROR_PATH_NOT_FOUND, 1, "in\\*.*"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::SetCurrentFolder("D:\\" + std::string(row.fullLength - 6, 'c'));
        if (row.error != 0) {
            sim::FailCall("GetFullPathNameA", 1, row.error);
        }

        EXPECT_EQ(RunTool(R"(conv.exe 1,-1,1 in %1)"), row.exitCode);
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].caption, row.caption);
        if (row.exitCode == 2) {
            EXPECT_EQ(sim::Notices()[0].text, usage);
            EXPECT_TRUE(sim::CallTexts({"FindFirstChangeNotificationA"}).empty());
        }
        if (row.error != 0) {
            EXPECT_EQ(sim::Notices()[0].text, "The system cannot find the path specified.\r\n");
            EXPECT_TRUE(sim::CallTexts({"FindFirstChangeNotificationA"}).empty());
        }
    }
}

// A program name that holds a blank is looked up whole, once, at start.
// Where the whole name is a file (with ".exe" added to a name without an
// extension, as Windows adds it), it stands in quotes in every job's command
// line, so that Windows never tries C:\My.exe or "C:\My Tools\conv" first;
// otherwise it is placed as it is, and Windows takes it to end at a blank:
// "conv.exe -v" runs conv.exe with -v. The notices show the command line as
// launched; the failure notice names the program.
TEST_F(Entry, ProgramNamedWholeStandsInQuotes)
{
    const struct {
        const char* program;  // as typed, in quotes on the tool's command line
        const char* existing;
        bool existingIsFolder;
        const char* commandLine;  // for the template " %1"
    } rows[] = {
        {R"(C:\My Tools\conv.exe)", R"(C:\My Tools\conv.exe)", false,
         R"("C:\My Tools\conv.exe"  D:\in\a.txt)"},
        {R"(C:\My Tools\conv)", R"(C:\My Tools\conv.exe)", false,
         R"("C:\My Tools\conv"  D:\in\a.txt)"},
        {R"(my tools\conv.exe)", R"(C:\tool\my tools\conv.exe)", false,
         R"("my tools\conv.exe"  D:\in\a.txt)"},
        {"conv.exe -v", R"(C:\tool\conv.exe)", false, R"(conv.exe -v  D:\in\a.txt)"},
        {R"(C:\My Tools\conv.exe)", R"(C:\My.exe)", false, R"(C:\My Tools\conv.exe  D:\in\a.txt)"},
        {R"(C:\My Tools\conv.bat)", R"(C:\My Tools\conv.bat.exe)", false,
         R"(C:\My Tools\conv.bat  D:\in\a.txt)"},
        {R"(C:\My Tools\conv)", R"(C:\My Tools\conv)", true, R"(C:\My Tools\conv  D:\in\a.txt)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        NextRow();
        sim::AddFolder(DropFolder);
        if (row.existingIsFolder) {
            sim::AddFolder(row.existing);
        } else {
            sim::AddFile(row.existing);
        }
        std::string refused = row.commandLine;
        refused.replace(refused.find("a.txt"), 1, "b");
        sim::AddProgram(row.commandLine).exitCode = 1;
        sim::AddProgram(refused);
        // a.txt's job is the first launch; b.txt's two tries are refused.
        sim::FailCall("CreateProcessA", 2, ERROR_FILE_NOT_FOUND, sim::Fail::FromThenOn);
        sim::At(10, [] {
            sim::AddFile(InDrop("a.txt"), 1);
            sim::AddFile(InDrop("b.txt"), 1);
        });
        sim::PostAt(6000, WM_QUIT);

        EXPECT_EQ(RunTool("\"" + std::string(row.program) + "\" 1,-1,1 D:\\in %1"), 0);
        ASSERT_EQ(sim::Launches().size(), 3u);  // a.txt fails, b.txt is refused twice
        EXPECT_EQ(sim::Launches()[0].commandLine, row.commandLine);
        // Looked up at start, before the folder is watched, and never again.
        const std::vector<std::string> calls = sim::CallTexts();
        const auto watch = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.starts_with("FindFirstChangeNotificationA(");
        });
        EXPECT_EQ(std::count_if(watch, calls.end(),
                                [](const std::string& call) {
                                    return call.starts_with("GetFileAttributesA(");
                                }),
                  0);
        ASSERT_EQ(sim::Notices().size(), 2u);
        EXPECT_TRUE(sim::Notices()[0].text.starts_with("Call to " + std::string(row.program) +
                                                       " with parameters \n"))
            << sim::Notices()[0].text;
        EXPECT_EQ(sim::Notices()[1].caption, "Could not execute:");
        EXPECT_EQ(sim::Notices()[1].text, sim::Launches()[1].commandLine);
    }
    // A name without a blank is never looked up.
    NextRow();
    sim::AddFolder(DropFolder);
    sim::PostAt(100, WM_QUIT);
    EXPECT_EQ(RunTool(R"(C:\Tools\conv.exe 1,-1,1 D:\in %1)"), 0);
    EXPECT_TRUE(sim::CallTexts({"GetFileAttributesA"}).empty());
}

TEST_F(Entry, FolderThatCannotBeWatchedEndsWithOne)
{
    EXPECT_EQ(RunTool(R"(conv.exe 1,-1,1 D:\nothere %1)"), 1);
    ASSERT_EQ(sim::Notices().size(), 1u);
    EXPECT_EQ(sim::Notices()[0].caption, R"(D:\nothere\*.*)");
}

}  // namespace
