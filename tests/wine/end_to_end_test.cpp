// Skorvel.exe end to end under Wine: real change notifications, real
// processes, real sharing rules. Notices are not read here: without a display
// Wine's message boxes return at once (notice_test.cpp reads them on a
// virtual display).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "drop_folder_run.h"

namespace {

using namespace std::chrono_literals;
class EndToEnd : public DropFolderRun {
   protected:
    // Waits until `name`, changed while its first job ran, has had a job of
    // its own and is deleted: it stays as that job left it until its producer
    // writes it again, which the test does after the first job (and every
    // 10 s while no second job has started, should the first still have been
    // running). The number of jobs that ran on it; -1 when it stayed.
    long RunAgainOnceWrittenAndDeleted(const std::string& name)
    {
        const auto jobs = [&] {
            const std::vector<JobRecord> records = Records();
            return std::count_if(records.begin(), records.end(), [&](const JobRecord& record) {
                return record.commandLine.find(name) != std::string::npos;
            });
        };
        auto nextWrite = std::chrono::steady_clock::now() + 4s;
        const bool deleted =
            wine::WaitUntil([&] { return !Exists(name); },
                            [&] {
                                Poke();
                                if (jobs() == 1 && std::chrono::steady_clock::now() >= nextWrite) {
                                    const auto at = drop_ / name;
                                    std::filesystem::last_write_time(
                                        at, std::filesystem::last_write_time(at) + 10s);
                                    nextWrite += 10s;
                                }
                            });
        return deleted ? static_cast<long>(jobs()) : -1;
    }
};

bool AnyRecordNames(const std::vector<JobRecord>& records, const std::string& text)
{
    return std::any_of(records.begin(), records.end(), [&](const JobRecord& record) {
        return record.commandLine.find(text) != std::string::npos;
    });
}

// The job's command line is ExecutableName, one blank and the expansion, with
// nothing quoted, trimmed or added, and it runs in the drop folder. The
// tool's own name in its command line may be quoted, hold blanks and be
// followed by any white space, or by nothing at all after its closing quote
// (the job program that follows is then the first field, as the Microsoft C
// runtime cuts the line). A program whose path holds blanks is named whole,
// in quotes, when a file has that whole name: unquoted, Windows would try
// each blank as the end of the program's name and run the decoy my.exe beside
// "my programs" with the rest as its arguments. A field that names no file
// whole ("program -x") still runs the program with the arguments that follow.
TEST_F(EndToEnd, JobCommandLineIsProgramBlankAndExpansion)
{
    const std::filesystem::path programs = root_ / "my programs";
    std::filesystem::create_directory(programs);
    std::filesystem::copy_file(wine::Helper("test_job"), programs / "test job.exe");
    std::filesystem::copy_file(wine::Helper("test_job"), root_ / "my.exe");
    const std::string withBlanks = wine::WindowsPath(programs / "test job.exe");
    const std::string job = JobProgram();
    // The template " %1" keeps the blank that ended the folder field.
    const std::string plain = "  " + WindowsPathInDrop("report.txt");
    const struct {
        std::string toolCommandLine;
        std::string dropped;
        std::string commandLine;
        std::string ran;
        std::string stopMarker = "close!";
    } rows[] = {
        {"Skorvel.exe " + job + " \"\" " + dropWindows_ + " %1", "report.txt", job + plain, job},
        {"\"Z:\\no such\\Skorvel.exe\" \t \"" + job + "\" 1,-1,1 " + dropWindows_ +
             "\\   -in  %~qf1 %%x\t%~n.x1 -p%~p1 ",
         "my report.txt",
         job + "    -in  \"" + WindowsPathInDrop("my report.txt") + "\" %x\tmy report.txt -p" +
             dropWindows_ + " ",
         job, "Close!"},  // the stop marker is known in any case
        {"\"Skorvel.exe\"" + job + " \"\" " + dropWindows_ + " %1", "report.txt", job + plain, job},
        {"Skorvel.exe \"" + withBlanks + "\" \"\" " + dropWindows_ + " %1", "report.txt",
         "\"" + withBlanks + "\"" + plain, withBlanks},
        {"Skorvel.exe \"" + job + " -x\" \"\" " + dropWindows_ + " %1", "report.txt",
         job + " -x" + plain, job},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.toolCommandLine);
        StartTool(row.toolCommandLine);
        Drop(row.dropped);

        ASSERT_TRUE(wine::WaitUntil([&] { return !Exists(row.dropped); }, [&] { Poke(); }))
            << "the file was never run and deleted";
        const std::vector<JobRecord> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].commandLine, row.commandLine);
        EXPECT_EQ(records[0].program, row.ran);
        EXPECT_EQ(records[0].workingFolder, dropWindows_)
            << "the trailing separator was not dropped";
        EXPECT_EQ(StopTool(row.stopMarker), 0);
        EXPECT_FALSE(Exists(row.stopMarker)) << "the stop marker stays behind";
        for (const auto& entry : std::filesystem::directory_iterator(records_)) {
            std::filesystem::remove(entry.path());
        }
    }
}

// Exit codes inside the failure range keep the file; codes outside it,
// below or above, delete it.
TEST_F(EndToEnd, FailureRangeDecidesWhichFilesStay)
{
    StartTool("Skorvel.exe " + JobProgram() + " 1,5 " + dropWindows_ + " %1");
    Drop("exit=3.txt");
    Drop("exit=7.txt");
    Drop("exit=0.txt");

    ASSERT_TRUE(wine::WaitUntil(
        [&] {
            const std::vector<JobRecord> records = Records();
            return AnyRecordNames(records, "exit=3.txt") && !Exists("exit=7.txt") &&
                   !Exists("exit=0.txt");
        },
        [&] { Poke(); }))
        << "not every file was run and judged";
    EXPECT_EQ(StopTool(), 0);
    EXPECT_TRUE(Exists("exit=3.txt")) << "a failing job's file was deleted";
}

TEST_F(EndToEnd, HeldFileRunsOnlyAfterTheHolderLetsGo)
{
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    const std::filesystem::path ready = root_ / "holding";
    const std::filesystem::path release = root_ / "release";
    const pid_t holder = wine::Start(
        wine::Helper("hold_file"),
        {WindowsPathInDrop("held.txt"), wine::WindowsPath(ready), wine::WindowsPath(release)});
    ASSERT_TRUE(wine::WaitUntil([&] { return std::filesystem::exists(ready); }))
        << "the holder never took the file";

    // While held, the file is waited on and never run, however many changes
    // come. (A slow machine only makes this look shorter, never fail.)
    wine::WaitUntil([] { return false; }, [&] { Poke(); }, 3s);
    EXPECT_TRUE(Records().empty()) << "a held file was run";
    EXPECT_TRUE(Exists("held.txt"));

    std::ofstream(release) << "go\n";
    EXPECT_EQ(wine::WaitForExit(holder), 0);
    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("held.txt"); }, [&] { Poke(); }))
        << "the file was not run once let go";
    EXPECT_TRUE(AnyRecordNames(Records(), "held.txt"));
    EXPECT_EQ(StopTool(), 0);
}

// Files already there at start wait for the first change; names with a
// leading dot and subfolders are passed over. (Wine does not signal changes
// made inside subfolders, so that a subfolder's change starts a pass is shown
// on the simulated platform and by the Linux build's tests.)
TEST_F(EndToEnd, DotNamesAndSubfoldersNeverRun)
{
    Drop(".hidden.txt");
    Drop("sub/inner.txt");
    Drop("waiting.txt");
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");

    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("waiting.txt"); }, [&] { Poke(); }))
        << "a change did not run the file that was waiting";
    EXPECT_EQ(StopTool(), 0);
    const std::vector<JobRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].commandLine, JobProgram() + "  " + WindowsPathInDrop("waiting.txt"));
    EXPECT_TRUE(Exists(".hidden.txt"));
    EXPECT_TRUE(Exists("sub/inner.txt"));
}

// A producer that replaces the file while its job runs gets its new file
// judged by a job of its own; the first job's success never deletes it.
TEST_F(EndToEnd, FileReplacedDuringItsJobGetsAJobOfItsOwn)
{
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    const std::string name = "report_sleep=2000.txt";
    Drop(name, "version 1\n");
    ASSERT_TRUE(wine::WaitUntil([&] { return AnyRecordNames(Records(), name); }, [&] { Poke(); }))
        << "the job never started";
    Drop("tmp.csv", "version 2\n");
    std::filesystem::rename(drop_ / "tmp.csv", drop_ / name);

    EXPECT_EQ(RunAgainOnceWrittenAndDeleted(name), 2)
        << "the replacing file was deleted without a job of its own, or never";
    EXPECT_EQ(StopTool(), 0);
}

// New content of the same size written over the file while its job runs,
// with the old last write put back (`cp -p`, `touch -r`, an unpacker), shows
// only in the change time, which Wine takes from the inode's: the first
// job's success never deletes the new content, which gets a job of its own.
TEST_F(EndToEnd, FileRewrittenWithItsOldLastWriteGetsAJobOfItsOwn)
{
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    const std::string name = "report_sleep=2000.txt";
    Drop(name, "version 1\n");
    ASSERT_TRUE(wine::WaitUntil([&] { return AnyRecordNames(Records(), name); }, [&] { Poke(); }))
        << "the job never started";
    const auto lastWrite = std::filesystem::last_write_time(drop_ / name);
    std::ofstream(drop_ / name, std::ios::binary | std::ios::trunc) << "version 2\n";
    std::filesystem::last_write_time(drop_ / name, lastWrite);

    EXPECT_EQ(RunAgainOnceWrittenAndDeleted(name), 2)
        << "the new content was deleted without a job of its own, or never";
    EXPECT_EQ(StopTool(), 0);
}

// A drop folder deleted, renamed away or replaced would leave the tool deaf:
// it ends with 1 instead.
TEST_F(EndToEnd, LosingTheDropFolderEndsWithOne)
{
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> loss;
    } rows[] = {
        {"deleted",
         [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }},
        {"renamed away",
         [](const std::filesystem::path& folder) {
             std::filesystem::rename(folder, folder.string() + "-old");
         }},
        {"deleted and made again",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory(folder);
         }},
        {"emptied, then deleted and made again once the tool has looked",
         [](const std::filesystem::path& folder) {
             for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                 std::filesystem::remove_all(entry.path());
             }
             std::this_thread::sleep_for(2s);
             std::filesystem::remove(folder);
             std::filesystem::create_directory(folder);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(drop_.string() + "-old");
        std::filesystem::create_directories(drop_);
        StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
        Drop("first.txt");
        ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("first.txt"); }, [&] { Poke(); }))
            << "the tool never ran a file";
        row.loss(drop_);
        std::optional<int> exitCode;
        wine::WaitUntil(
            [&] {
                exitCode = WaitForToolExit(100ms);
                return exitCode.has_value();
            },
            [&] {
                if (std::filesystem::exists(drop_)) {
                    Poke();
                }
            });
        EXPECT_EQ(exitCode, 1) << "the tool went on watching a folder that is gone";
    }
}

TEST_F(EndToEnd, QuitMessageWhileIdleEndsWithZero)
{
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    const std::filesystem::path threadFile = root_ / "thread-id";
    ASSERT_TRUE(wine::WaitUntil([&] { return std::filesystem::exists(threadFile); }));
    std::string threadId;
    std::ifstream(threadFile) >> threadId;

    // Posting fails until the tool's thread has a message queue, which its
    // first look at the queue in the idle cycle makes.
    ASSERT_TRUE(wine::WaitUntil([&] {
        return wine::Run(wine::Helper("post_quit"), {threadId}) == 0;
    })) << "the quit message could never be posted";
    EXPECT_EQ(WaitForToolExit(), 0);
}

TEST_F(EndToEnd, FolderThatCannotBeWatchedEndsWithOne)
{
    StartTool("Skorvel.exe " + JobProgram() + " \"\" " + wine::WindowsPath(root_ / "absent") +
              " %1");
    EXPECT_EQ(WaitForToolExit(), 1);
}

TEST_F(EndToEnd, MissingFieldEndsWithTwo)
{
    const std::string commandLines[] = {
        "Skorvel.exe",
        "Skorvel.exe " + JobProgram(),
        "Skorvel.exe " + JobProgram() + " 1,2,1",
        "Skorvel.exe \"\" 1,2,1 " + dropWindows_ + " %1",
    };
    for (const std::string& commandLine : commandLines) {
        SCOPED_TRACE(commandLine);
        StartTool(commandLine);
        EXPECT_EQ(WaitForToolExit(), 2);
    }
    EXPECT_TRUE(Records().empty());
}

}  // namespace
