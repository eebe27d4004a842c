// Failed files as an operator puts them aside: --failed-dir moves a file whose
// job failed into a folder of its own, never over a file there and never a
// file that is not the one the job ran on; --retries gives a file up after
// so many failures of the same content. Malformed values never start the tool.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int RefusedExitCode = 2;

class FailedFilesTest : public SystemTest {
   protected:
    fs::path failed = root.path / "failed";

    void SetUp() override
    {
        SystemTest::SetUp();
        fs::create_directory(failed);
    }

    std::unique_ptr<RunningTool> StartWithOptions(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = options;
        for (const std::string& word : {std::string(TEST_JOB), std::string("1,-1,1"), drop.string(),
                                        log.string(), std::string("%~qf1")}) {
            arguments.push_back(word);
        }
        return StartWith(arguments);
    }

    std::size_t RunsOn(const fs::path& file) const
    {
        std::size_t runs = 0;
        for (const JobRecord& record : Records()) {
            runs += record.arguments.empty() || record.arguments.back() != file.string() ? 0U : 1U;
        }
        return runs;
    }

    // The files in the failed folder, by name, with their content.
    std::vector<std::pair<std::string, std::string>> FailedFolder() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(failed)) {
            files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    }
};

// Further lines of a notice as the tool writes them: each indented, the last
// ended.
std::string NoticeLines(const std::string& text)
{
    std::string lines = std::string(NoticeLineIndent);
    for (const char c : text) {
        lines += c;
        if (c == '\n') {
            lines += NoticeLineIndent;
        }
    }
    return lines + '\n';
}

bool Holds(const RunningTool& tool, const std::string& piece)
{
    return WaitUntil([&] { return tool.Stderr().find(piece) != std::string::npos; });
}

// A failed file goes into the failed folder, and the notice says where
// (rather than that it will not be removed); a name taken there gets the
// first free suffix, and what was there stays.
TEST_F(FailedFilesTest, FailedFileIsMovedUnderAFreeNameAndTheNoticeSaysWhere)
{
    WriteFile(failed / "b.txt", "older");
    WriteFile(failed / "b.txt.1", "old");
    auto running = StartWithOptions({"--failed-dir=" + failed.string()});
    WriteFile(drop / "a.txt", "exit 3");
    ASSERT_TRUE(Holds(*running, " was moved to " + (failed / "a.txt").string() + ".\n"))
        << running->Stderr();
    WriteFile(drop / "b.txt", "exit 4");
    ASSERT_TRUE(Holds(*running, " was moved to " + (failed / "b.txt.2").string() + ".\n"))
        << running->Stderr();

    EXPECT_TRUE(
        WaitForJobLine(*running, drop / "a.txt", "exit code 3, ", ", moved to the failed folder"))
        << running->Stderr();
    EXPECT_NE(running->Stderr().find(NoticeLines("returned error code 4 (0x4).\nThe file " +
                                                 (drop / "b.txt").string() + " was moved to " +
                                                 (failed / "b.txt.2").string() + ".")),
              std::string::npos)
        << running->Stderr();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", "exit 3"}, {"b.txt", "older"}, {"b.txt.1", "old"}, {"b.txt.2", "exit 4"}};
    EXPECT_EQ(FailedFolder(), expected);
    EXPECT_FALSE(fs::exists(drop / "a.txt"));
    EXPECT_FALSE(fs::exists(drop / "b.txt"));
    EXPECT_EQ(RunsOn(drop / "a.txt"), 1u);
    EXPECT_EQ(RunsOn(drop / "b.txt"), 1u);
    Stop(*running);
}

// A failed folder gone since the start: the file stays, the notice says why,
// and the file waits for a change rather than failing to move again and again.
TEST_F(FailedFilesTest, FileThatCannotBeMovedStaysAndTheNoticeSaysWhy)
{
    const fs::path bad = drop / "bad.txt";
    auto running = StartWithOptions({"--failed-dir=" + failed.string()});
    fs::remove(failed);
    WriteFile(bad, "exit 3");
    ASSERT_TRUE(Holds(
        *running, NoticeLines("The file " + bad.string() +
                              " will not be removed.\nIt could not be moved to " + failed.string() +
                              ": No such file or directory; it stays and is not "
                              "run again until it changes.")))
        << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, bad, "exit code 3, ", ", kept")) << running->Stderr();
    // Not retried by itself (the back-off would run it again after 1 s).
    ExpectQuietFor(3s, [&] { return RunsOn(bad) == 1; });
    EXPECT_EQ(ReadFile(bad), "exit 3");
    Stop(*running);
}

// The failed folder is the one checked at start, held open: its path made to
// name the drop folder afterwards (a link put in its place) takes no file back
// there, to fail again and again; the file goes into the folder as it was
// opened.
TEST_F(FailedFilesTest, FailedFolderReplacedByALinkToTheDropFolderTakesNoFileBack)
{
    const fs::path bad = drop / "bad.txt";
    const fs::path old = root.path / "failed.old";
    auto running = StartWithOptions({"--failed-dir=" + failed.string()});
    fs::rename(failed, old);
    fs::create_directory_symlink(drop, failed);
    WriteFile(bad, "exit 3");
    ASSERT_TRUE(WaitForJobLine(*running, bad, "exit code 3, ", ", moved to the failed folder"))
        << running->Stderr();
    // Moved back, it would run again as bad.txt.1, bad.txt.1.1...
    ExpectQuietFor(3s, [&] { return Records().size() == 1 && fs::is_empty(drop); });
    EXPECT_EQ(ReadFile(old / "bad.txt"), "exit 3");
    EXPECT_EQ(Records().size(), 1u) << running->Stderr();
    Stop(*running);
}

// A failed folder moved into the drop folder's tree takes no file: it would
// come back as new work. The file stays with its notice, once, and waits for
// a change.
TEST_F(FailedFilesTest, FailedFolderMovedIntoTheDropTreeTakesNoFile)
{
    const fs::path bad = drop / "bad.txt";
    auto running = StartWithOptions({"--failed-dir=" + failed.string()});
    fs::rename(failed, drop / "aside");
    WriteFile(bad, "exit 3");
    ASSERT_TRUE(Holds(
        *running, NoticeLines("The file " + bad.string() +
                              " will not be removed.\nIt could not be moved to " + failed.string() +
                              ": it now lies in the drop folder's tree, from which "
                              "the file would come back; it stays and is not run "
                              "again until it changes.")))
        << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, bad, "exit code 3, ", ", kept")) << running->Stderr();
    ExpectQuietFor(3s, [&] { return RunsOn(bad) == 1; });
    EXPECT_EQ(ReadFile(bad), "exit 3");
    EXPECT_TRUE(fs::is_empty(drop / "aside"));
    Stop(*running);
}

// A producer that puts a new file in place while the failing job runs: the
// new file is not what failed, so it stays, runs by itself and goes when its
// job succeeds; nothing reaches the failed folder.
TEST_F(FailedFilesTest, FileReplacedDuringItsFailingJobIsNotMoved)
{
    const fs::path report = drop / "report.csv";
    const fs::path go = root.path / "go";
    auto running = StartWithOptions({"--failed-dir=" + failed.string()});
    WriteFile(report, "wait-then-fail " + go.string());
    ASSERT_TRUE(WaitUntil([&] { return RanWith(report); })) << running->Stderr();
    WriteFile(root.path / "new.csv", "exit 0");
    fs::rename(root.path / "new.csv", report);
    WriteFile(go, "");

    EXPECT_TRUE(Holds(*running,
                      "It was replaced or changed while the job ran, so it was not "
                      "moved to " +
                          failed.string() + "; the file now there is run again."))
        << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, report, "exit code 0, ", ", deleted"))
        << running->Stderr();
    EXPECT_EQ(RunsOn(report), 2u);
    EXPECT_TRUE(FailedFolder().empty());
    Stop(*running);
}

// --retries=2 alone: the file fails twice, is given up with one line and
// stays; it is not run a third time until it changes, and then it is.
TEST_F(FailedFilesTest, RetriesGiveAnUnchangedFileUpInPlaceUntilItChanges)
{
    const fs::path bad = drop / "bad.txt";
    auto running = StartWithOptions({"--retries=2"});
    WriteFile(bad, "exit 3");
    ASSERT_TRUE(Holds(*running, " Error! " + bad.string() +
                                    " failed again, unchanged (error code 3 (0x3)), 2 times in a "
                                    "row; it is given up: it stays and is not run again until it "
                                    "changes.\n"))
        << running->Stderr();
    // Given up: no back-off retries it (the next one would come after 2 s).
    ExpectQuietFor(5s, [&] { return RunsOn(bad) == 2; });
    EXPECT_EQ(RunsOn(bad), 2u);
    const std::string err = running->Stderr();
    EXPECT_EQ(err.find("will not be removed.\n    It"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(bad));

    WriteFile(bad, "exit 0");
    EXPECT_TRUE(WaitForJobLine(*running, bad, "exit code 0, ", ", deleted")) << running->Stderr();
    EXPECT_EQ(RunsOn(bad), 3u);
    Stop(*running);
}

// --retries=2 with a failed folder: the first failure leaves the file to be
// retried, the second moves it.
TEST_F(FailedFilesTest, RetriesWithAFailedFolderMoveTheFileAfterTheLastFailure)
{
    const fs::path bad = drop / "bad.txt";
    auto running = StartWithOptions({"--retries=2", "--failed-dir=" + failed.string()});
    WriteFile(bad, "exit 3");
    ASSERT_TRUE(Holds(*running, " Error! " + bad.string() +
                                    " failed again, unchanged (error code 3 (0x3)), 2 times in a "
                                    "row; it is given up: it was moved to " +
                                    (failed / "bad.txt").string() + ".\n"))
        << running->Stderr();
    // The first failure's notice says that the file stays for its retry, and
    // when it will be moved.
    EXPECT_NE(
        running->Stderr().find(NoticeLines("returned error code 3 (0x3).\nThe file " +
                                           bad.string() + " stays for a retry: it is moved to " +
                                           failed.string() + " if it fails 2 times in a row.")),
        std::string::npos)
        << running->Stderr();
    EXPECT_EQ(RunsOn(bad), 2u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"bad.txt", "exit 3"}};
    EXPECT_EQ(FailedFolder(), expected);
    EXPECT_FALSE(fs::exists(bad));
    Stop(*running);
}

// A folder on a file system other than /tmp's, for the refusal of one that
// a rename cannot reach; empty when there is none.
fs::path OtherFileSystemFolder(const fs::path& near, std::string& whyNot)
{
    struct stat here {};
    struct stat shm {};
    if (stat(near.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0) {
        whyNot = "/dev/shm is missing";
        return {};
    }
    if (here.st_dev == shm.st_dev) {
        whyNot = "/dev/shm is on the file system of the temp folder";
        return {};
    }
    return "/dev/shm";
}

// Each malformed value is refused with one line and exit code 2, before the
// tool watches anything or runs a job.
TEST_F(FailedFilesTest, MalformedValuesAreRefusedWithOneLineAndNeverStart)
{
    WriteFile(root.path / "plain-file", "");
    fs::create_directory(drop / "sub");
    WriteFile(drop / "waiting.txt", "exit 0");
    std::string whyNoOtherFs;
    const fs::path otherFs = OtherFileSystemFolder(root.path, whyNoOtherFs);
    struct Row {
        std::string option;
        std::string says;
    };
    std::vector<Row> rows = {
        {"--retries=0", "skorvel: --retries takes a whole number of failures from 1 to 1000000"},
        {"--retries=x", "not '--retries=x'"},
        {"--retries=", "--retries takes a whole number"},
        {"--retries=-1", "--retries takes a whole number"},
        {"--failed-dir=", "skorvel: --failed-dir takes a folder"},
        {"--failed-dir=" + (root.path / "missing").string(), "No such file or directory"},
        {"--failed-dir=" + (root.path / "plain-file").string(), ": not a folder"},
        {"--failed-dir=" + drop.string(), "inside the drop folder"},
        {"--failed-dir=" + (drop / "sub").string(), "inside the drop folder"},
        {"--failed-dir=" + (drop / "sub" / "..").string(), "inside the drop folder"},
    };
    if (!otherFs.empty()) {
        rows.push_back({"--failed-dir=" + otherFs.string(), "not on the file system of"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        RunningTool tool({"--scan-at-start", row.option, TEST_JOB, "1,-1,1", drop.string(),
                          log.string(), "%~qf1"},
                         root.path);
        EXPECT_EQ(tool.WaitForExit(), RefusedExitCode);
        const std::string err = tool.Stderr();
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("watching"), std::string::npos) << err;
        fs::remove(root.path / "tool-stderr.txt");
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));
    if (otherFs.empty()) {
        GTEST_SKIP() << "the other file system case was not tried: " << whyNoOtherFs;
    }
}

// A failed folder reached through a bind mount lies on the drop folder's file
// system (the same device number) but on another mount, across which no
// rename goes: each move would fail with "Invalid cross-device link". It is
// refused at start like a folder on another file system.
TEST_F(FailedFilesTest, FailedFolderOnAnotherMountOfTheSameFileSystemIsRefused)
{
    const fs::path source = root.path / "failed-source";
    const fs::path bound = root.path / "failed-bound";
    fs::create_directory(source);
    fs::create_directory(bound);
    BindMount mounted(source, bound);
    if (!mounted.Mounted()) {
        GTEST_SKIP() << mounted.whyNot;
    }
    struct statx ofBound {};
    struct statx ofDrop {};
    ASSERT_EQ(statx(AT_FDCWD, bound.c_str(), 0, STATX_MNT_ID, &ofBound), 0);
    ASSERT_EQ(statx(AT_FDCWD, drop.c_str(), 0, STATX_MNT_ID, &ofDrop), 0);
    if ((ofBound.stx_mask & ofDrop.stx_mask & STATX_MNT_ID) == 0) {
        GTEST_SKIP() << "the kernel reports no mount id (STATX_MNT_ID, Linux 5.8)";
    }
    ASSERT_EQ(ofBound.stx_dev_major, ofDrop.stx_dev_major);
    ASSERT_EQ(ofBound.stx_dev_minor, ofDrop.stx_dev_minor);
    ASSERT_NE(ofBound.stx_mnt_id, ofDrop.stx_mnt_id);

    WriteFile(drop / "waiting.txt", "exit 1");
    RunningTool tool({"--scan-at-start", "--failed-dir=" + bound.string(), TEST_JOB, "1,-1,1",
                      drop.string(), log.string(), "%~qf1"},
                     root.path);
    EXPECT_EQ(tool.WaitForExit(), RefusedExitCode) << tool.Stderr();
    const std::string err = tool.Stderr();
    EXPECT_EQ(err, "skorvel: --failed-dir=" + bound.string() +
                       ": on another mount (a bind mount, say) than the drop folder " +
                       drop.string() +
                       ", though of its file system: failed files are moved by a rename, which "
                       "cannot cross mounts; give a folder on the drop folder's own mount\n");
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));
    EXPECT_TRUE(fs::is_empty(source));
}

}  // namespace
