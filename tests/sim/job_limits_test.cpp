// Jobs that cannot be carried whole: a command line, failure notice,
// expansion or full path too long for its buffer, and names that a command
// line cannot carry safely. Each is refused with a notice, never run cut
// down, and nothing is written past a buffer (the sanitizer build checks).

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "job/expand_params.h"
#include "job/run_job.h"
#include "platform/platform.h"
#include "scenario.h"

namespace {

using JobLimits = Scenario;

class JobLimitsInPasses : public BothSettlings {};
INSTANTIATE_FOR_BOTH_SETTLINGS(JobLimitsInPasses);

std::string FailureNotice(const std::string& program, const std::string& expansion,
                          const std::string& path)
{
    return "Call to " + program + " with parameters \n" + expansion +
           "\nreturned error code 4294967295 (0xFFFFFFFF).\nThe file " + path +
           " will not be removed.";
}

// The command line holds 511 characters; the failure notice has a buffer of
// its own and is shown whole, however long. (Jobs were once refused when the
// longest notice would not fit the command line's buffer: program, expansion
// and path over 409 characters, a name of 195 in D:\in.)
TEST_F(JobLimits, LongestCommandLineThatFitsRunsWholeAndOneMoreIsRefused)
{
    const struct {
        std::size_t nameLength;  // with the template " %1"
        std::size_t textLength;  // with a template of this many x instead, when not 0
    } rows[] = {
        {194, 0}, {195, 0}, {255, 0}, {495, 0}, {496, 0}, {0, 389}, {0, 390}, {0, 501}, {0, 502},
    };
    for (const auto& row : rows) {
        const std::string name = row.nameLength != 0 ? std::string(row.nameLength, 'n') : "a.txt";
        const std::string path = InDrop(name);
        const std::string templateText =
            row.nameLength != 0 ? " %1" : " " + std::string(row.textLength, 'x');
        const std::string expansion =
            row.nameLength != 0 ? " " + path : " " + std::string(row.textLength, 'x');
        const std::string commandLine = "conv.exe " + expansion;
        SCOPED_TRACE("a command line of " + std::to_string(commandLine.size()) + " characters");
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(path, 1);
        sim::AddProgram(commandLine).exitCode = 0xFFFFFFFF;
        RunJob(Configure(R"(conv.exe 1,-1,1 D:\in)" + templateText), path.c_str(), name.c_str(),
               IdentityOf(path));

        EXPECT_TRUE(sim::Exists(path));
        if (sim::Notices().size() != 1u) {
            ADD_FAILURE() << sim::Notices().size() << " notices";
            continue;
        }
        const sim::Notice& notice = sim::Notices()[0];
        if (commandLine.size() <= 511) {
            EXPECT_EQ(sim::Launches().size(), 1u);
            for (const sim::Launch& launch : sim::Launches()) {
                EXPECT_EQ(launch.commandLine, commandLine);
            }
            EXPECT_EQ(notice.caption, "Error!");
            EXPECT_EQ(notice.text, FailureNotice("conv.exe", expansion, path));
        } else {
            EXPECT_TRUE(sim::Launches().empty());
            EXPECT_EQ(notice.caption, "Could not execute:");
            EXPECT_EQ(notice.type, MB_OK);
            EXPECT_EQ(notice.text, "The command line for " + path +
                                       " would be longer than 511 characters, so the job was "
                                       "not started.\nThe file will not be removed.");
        }
    }
}

TEST_F(JobLimits, ExpansionBeyondItsBufferIsRefused)
{
    std::string manyPaths;
    for (int i = 0; i < 400; ++i) {
        manyPaths += " %1";
    }
    const struct {
        const char* what;
        std::string templateText;
    } rows[] = {
        {"4095 characters", " " + std::string(4094, 'x')},
        {"4096 characters", " " + std::string(4095, 'x')},
        {"400 full paths", manyPaths},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddFile(InDrop("a.txt"), 1);
        RunJob(Configure(R"(conv.exe 1,-1,1 D:\in)" + row.templateText), InDrop("a.txt").c_str(),
               "a.txt", IdentityOf(InDrop("a.txt")));

        EXPECT_TRUE(sim::Launches().empty());
        EXPECT_TRUE(sim::Exists(InDrop("a.txt")));
        ASSERT_EQ(sim::Notices().size(), 1u);
        EXPECT_EQ(sim::Notices()[0].caption, "Could not execute:");
        EXPECT_EQ(sim::Notices()[0].type, MB_OK);
    }
}

// A name that would split, join or inject arguments is never run; with a
// batch program, neither is one holding what the command interpreter acts on
// where the name lands: outside quotes the whole set, inside them % and !.
TEST_F(JobLimits, NamesTheCommandLineCannotCarryAreNeverRun)
{
    const struct {
        const char* program;
        const char* name;
        bool runs;
        const char* templateText = "%1";
    } rows[] = {
        {"conv.exe", "a\"b.txt", false},
        {"conv.exe", "a\nb.txt", false},
        {"conv.exe",
         "a\x7F"
         "b.txt",
         false},
        {"run.bat", "a&b.txt", false},
        {"RUN.CMD", "100%.txt", false},
        {"run.bat", "a^b.txt", false},
        {"conv.exe", "a&b.txt", true},
        {"conv.exe", "100%.txt", true},
        {"run.bat", "a b.txt", true},
        {"run.bat", "a,b.txt", true, "\"%1\""},
        {"run.bat", "Report (2).txt", true, "%~qf1"},
        {"run.bat", "Report (2).txt", false, "%1"},
        {"run.bat", "100% (2).txt", false, "%~qf1"},
        {"run.bat", "a,b.txt", false, "\"%1\" %~n1"},
        {"run.bat", "a\"b.txt", false, "\"%1\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + row.templateText + " on " +
                     ::testing::PrintToString(row.name));
        NextRow();
        const std::string path = InDrop(row.name);
        sim::AddFolder(DropFolder);
        sim::AddFile(path, 1);
        std::array<char, ExpansionBufferSize> expansion{};
        ASSERT_TRUE(ExpandParams(expansion, (std::string(" ") + row.templateText).c_str(),
                                 path.c_str(), row.name, "D:\\in"));
        sim::AddProgram(std::string(row.program) + " " + expansion.data());
        RunJob(Configure(std::string(row.program) + R"( 1,-1,1 D:\in )" + row.templateText),
               path.c_str(), row.name, IdentityOf(path));

        EXPECT_EQ(sim::Launches().size(), row.runs ? 1u : 0u);
        EXPECT_EQ(sim::Exists(path), !row.runs);
        if (!row.runs) {
            ASSERT_EQ(sim::Notices().size(), 1u);
            EXPECT_EQ(sim::Notices()[0].caption, "Could not execute:");
            EXPECT_EQ(sim::Notices()[0].type, MB_OK);
        } else {
            EXPECT_TRUE(sim::Notices().empty());
        }
    }
}

// The full path holds 511 characters: a longer one is never run, and says so
// once readiness has found a file there to run; a folder or an unreadable file
// with such a path is passed over without a word, as any other.
TEST_F(JobLimits, FullPathBeyondItsBufferIsNotRun)
{
    const std::string folder = "D:\\" + std::string(297, 'd');  // 300 characters
    const std::string fits(210, 'f');                           // a path of 511
    const std::string tooLong(211, 't');                        // a path of 512
    sim::AddFolder(folder);
    sim::At(10, [&] {
        sim::AddFile(folder + "\\" + fits, 1);
        sim::AddFile(folder + "\\" + tooLong, 1);
        sim::AddFolder(folder + "\\" + std::string(211, 'F'));
        sim::AddFile(folder + "\\" + std::string(211, 'u'), 1).unreadable = true;
    });
    sim::PostAt(5000, WM_QUIT);

    EXPECT_EQ(RunTool("conv.exe 1,-1,1 " + folder + " %1"), 0);
    // Both files are waited on, and tested once more after settling; the job
    // of the one that fits cannot carry it.
    EXPECT_EQ(sim::CallTexts({"MoveFileA"}).size(), 6u);
    EXPECT_TRUE(sim::Launches().empty());
    ASSERT_EQ(sim::Notices().size(), 2u);
    EXPECT_NE(sim::Notices()[0].text.find(fits), std::string::npos);
    EXPECT_NE(sim::Notices()[1].text.find(tooLong), std::string::npos);
    for (const sim::Notice& notice : sim::Notices()) {
        EXPECT_EQ(notice.caption, "Could not execute:");
        EXPECT_EQ(notice.type, MB_OK);
    }
    EXPECT_TRUE(sim::Exists(folder + "\\" + fits));
    EXPECT_TRUE(sim::Exists(folder + "\\" + tooLong));
}

// A file that can never run as it is (a name the system cannot open, one the
// command line cannot carry, a command line or path too long) is told of
// once for each content, however many passes find it: on Windows each
// notice is a message box that holds the queue. Written again, it is
// looked at, and told of, once more; a name with nothing to know it by is
// told of once.
TEST_P(JobLimitsInPasses, FileThatCanNeverRunIsToldOfOnceForEachContent)
{
    const std::string folder = "D:\\" + std::string(297, 'd');  // 300 characters
    const struct {
        const char* what;
        std::string name;
        DWORD openError;
        std::size_t notices;
    } rows[] = {
        {"a name the system cannot open", "??.txt", ERROR_INVALID_NAME, 1},
        {"a name the command line cannot carry", "a\"b.txt", 0, 2},
        {"a command line too long", std::string(210, 'f'), 0, 2},
        {"a path too long", std::string(211, 't'), 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NextRow();
        const std::string path = folder + "\\" + row.name;
        sim::AddFolder(folder);
        sim::At(10, [&] { sim::AddFile(path, 1).openError = row.openError; });
        // Other files bring passes that find it again.
        for (const sim::Millis at : {1500u, 3000u, 6000u}) {
            const std::string other = folder + "\\" + std::to_string(at) + ".txt";
            sim::AddProgram("conv.exe  " + other);
            sim::At(at, [other] { sim::AddFile(other, 1); });
        }
        sim::At(4500, [&] { sim::Grow(path, 2); });
        sim::PostAt(8000, WM_QUIT);

        EXPECT_EQ(RunTool("conv.exe 1,-1,1 " + folder + " %1"), 0);
        EXPECT_EQ(sim::Launches().size(), 3u);
        EXPECT_TRUE(sim::Exists(path));
        EXPECT_EQ(sim::Notices().size(), row.notices);
        for (const sim::Notice& notice : sim::Notices()) {
            EXPECT_EQ(notice.caption, "Could not execute:");
        }
    }
}

TEST_F(JobLimits, StopMarkerStopsAndIsDeletedWhateverItsPathLength)
{
    for (const std::size_t folderLength : {504u, 505u}) {
        SCOPED_TRACE(std::to_string(folderLength) + " characters of folder");
        NextRow();
        const std::string folder = "D:\\" + std::string(folderLength - 3, 'd');
        const std::string marker = folder + "\\close!";
        sim::AddFolder(folder);
        sim::At(10, [&] { sim::AddFile(marker); });

        EXPECT_EQ(RunTool("conv.exe 1,-1,1 " + folder + " %1"), 0);
        EXPECT_FALSE(sim::Exists(marker));
        EXPECT_EQ(sim::CallTexts({"Sleep"}), std::vector<std::string>{"Sleep(500)"});
    }
}

}  // namespace
