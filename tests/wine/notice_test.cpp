// Skorvel.exe's notices as a user meets them: real message boxes on a virtual
// display, read byte for byte from another process and closed with OK. The
// tool waits while one is open: it ends, or goes on with its pass, only after
// OK.
//
// Of a box's type, Wine shows what the user sees: its buttons, its icon (told
// by its pixels) and whether it stays above all other windows (WS_EX_TOPMOST,
// which a system-modal box gets). What system-modal means beyond that on
// Windows (keeping the user from other windows) Wine does not show.

#include <chrono>
#include <filesystem>
#include <string>

#include "notice_run.h"

namespace {

using namespace std::chrono_literals;
using Notices = NoticeRun;

// How long a test watches for something that must not happen while a notice
// is open. A slow machine makes this look shorter, never fail.
constexpr auto Meanwhile = 3s;

TEST_F(Notices, UsageNoticeEndsWithTwoOnlyAfterOk)
{
    Start("Skorvel.exe " + JobProgram());

    const std::optional<Notice> notice = ReadNotice();
    ASSERT_TRUE(notice) << "no usage notice was shown";
    EXPECT_EQ(notice->caption, "Skorvel v0.3 Usage:");
    EXPECT_EQ(notice->text, "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams");
    EXPECT_EQ(notice->buttons, "1") << "OK alone";
    EXPECT_EQ(notice->icon, "none");
    EXPECT_FALSE(notice->Topmost());
    EXPECT_EQ(notice->open, 1);

    EXPECT_TRUE(StillRunningAfter(Meanwhile)) << "the tool ended while its notice was open";
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(WaitForToolExit(), 2);
}

// The caption is the listing pattern; the text is the system's own for the
// error, here learnt from Wine by watching the same folder.
TEST_F(Notices, FolderThatCannotBeWatchedEndsWithOneOnlyAfterOk)
{
    const std::filesystem::path absent = root_ / "absent";
    const std::filesystem::path expected = root_ / "system-text";
    const std::optional<int> error = wine::Run(
        wine::Helper("watch_error"), {wine::WindowsPath(absent), wine::WindowsPath(expected)});
    ASSERT_TRUE(error == 2 || error == 3) << "a missing folder gave error " << error.value_or(-1);
    const std::string systemText = ReadFile(expected);
    ASSERT_FALSE(systemText.empty());

    Start("Skorvel.exe " + JobProgram() + " \"\" " + wine::WindowsPath(absent) + " %1");

    const std::optional<Notice> notice = ReadNotice();
    ASSERT_TRUE(notice) << "no system-error notice was shown";
    EXPECT_EQ(notice->caption, wine::WindowsPath(absent) + "\\*.*");
    EXPECT_EQ(notice->text, systemText);
    EXPECT_EQ(notice->buttons, "1");
    EXPECT_EQ(notice->icon, "information");
    EXPECT_FALSE(notice->Topmost());

    EXPECT_TRUE(StillRunningAfter(Meanwhile)) << "the tool ended while its notice was open";
    ASSERT_TRUE(PressOk());
    EXPECT_EQ(WaitForToolExit(), 1);
}

TEST_F(Notices, ProgramThatCannotStartShowsItsCommandLine)
{
    const std::string program = wine::WindowsPath(root_ / "missing.exe");
    Start("Skorvel.exe " + program + " \"\" " + dropWindows_ + " -in %1");
    Drop("report.txt");

    const std::optional<Notice> notice = ReadNotice();
    ASSERT_TRUE(notice) << "no notice for a program that cannot start";
    EXPECT_EQ(notice->caption, "Could not execute:");
    EXPECT_EQ(notice->text, program + "  -in " + WindowsPathInDrop("report.txt"));
    EXPECT_EQ(notice->buttons, "1");
    EXPECT_EQ(notice->icon, "none");
    EXPECT_FALSE(notice->Topmost());
    EXPECT_EQ(notice->open, 1);

    ASSERT_TRUE(PressOk());
    EXPECT_TRUE(Exists("report.txt")) << "the file of a job that never ran was deleted";
    std::filesystem::remove(drop_ / "report.txt");  // else it comes back in every pass
    // A pass that found the file before it was removed may still show the
    // notice once more.
    EXPECT_EQ(StopToolClosingNotices(), 0);
}

// The whole text: the expansion, not the command line, with the blank that
// the template begins with; the code in decimal and in upper-case
// hexadecimal; the path.
TEST_F(Notices, FailedJobShowsTheErrorNotice)
{
    const std::string name = "my report exit=-1.txt";
    Start("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " -in %~qf1 %~n1");
    Drop(name);

    const std::optional<Notice> notice = ReadNotice();
    ASSERT_TRUE(notice) << "no notice for a failed job";
    const std::string path = WindowsPathInDrop(name);
    EXPECT_EQ(notice->caption, "Error!");
    EXPECT_EQ(notice->text, "Call to " + JobProgram() + " with parameters \n -in \"" + path +
                                "\" my report exit=-1\nreturned error code 4294967295 "
                                "(0xFFFFFFFF).\nThe file " +
                                path + " will not be removed.");
    EXPECT_EQ(notice->buttons, "1");
    EXPECT_EQ(notice->icon, "information");
    EXPECT_TRUE(notice->Topmost()) << "not system-modal";

    ASSERT_TRUE(PressOk());
    EXPECT_TRUE(Exists(name)) << "the file of a failed job was deleted";
    std::filesystem::remove(drop_ / name);
    // The drop's own writes may have started a pass that finds the file again
    // before it was removed: its job fails again and shows the notice again.
    EXPECT_EQ(StopToolClosingNotices(), 0);
}

// A producer replaced the file while its job ran: the job's success does not
// delete the new file, which runs at once on a job of its own, without a
// notice (one open would hold every later job and the stop marker).
TEST_F(Notices, FileReplacedDuringItsJobRunsOnItsOwnJob)
{
    const std::string name = "report_sleep=5000.txt";
    Start("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    Drop(name, "version 1\n");
    ASSERT_TRUE(WaitForJobs(1)) << "the job never started";
    Drop("tmp.csv", "version 2\n");
    std::filesystem::rename(drop_ / "tmp.csv", drop_ / name);

    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists(name); }, [&] { Poke(); }))
        << "the new file was never run and deleted";
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(StopTool(), 0) << "a notice held the tool";
}

// While a notice is open the tool does nothing else: a file dropped meanwhile
// is neither run nor given a notice of its own until OK.
TEST_F(Notices, NothingRunsWhileANoticeIsOpen)
{
    Start("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    Drop("first exit=3.txt");
    ASSERT_TRUE(ReadNotice()) << "no notice for the failed job";

    Drop("second.txt");
    Drop("third exit=4.txt");
    wine::WaitUntil([] { return false; }, [&] { Poke(); }, Meanwhile);
    EXPECT_EQ(Records().size(), 1u) << "a job ran while a notice was open";
    EXPECT_TRUE(Exists("second.txt"));
    const std::optional<Notice> still = ReadNotice();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->open, 1) << "another notice opened beside the first";
    EXPECT_NE(still->text.find("first exit=3.txt"), std::string::npos) << still->text;

    // Only the files dropped meanwhile are left to run after OK.
    std::filesystem::remove(drop_ / "first exit=3.txt");
    ASSERT_TRUE(PressOk());
    const std::optional<Notice> next = ReadNotice();
    ASSERT_TRUE(next) << "the failed job dropped meanwhile gave no notice after OK";
    EXPECT_NE(next->text.find("third exit=4.txt"), std::string::npos) << next->text;
    std::filesystem::remove(drop_ / "third exit=4.txt");
    ASSERT_TRUE(PressOk());
    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("second.txt"); }, [&] { Poke(); }))
        << "the file dropped while the notice was open never ran";
    EXPECT_EQ(StopTool(), 0);
}

TEST_F(Notices, StopMarkerDroppedWhileANoticeIsOpenEndsOnlyAfterOk)
{
    Start("Skorvel.exe " + JobProgram() + " \"\" " + dropWindows_ + " %1");
    Drop("failing exit=3.txt");
    ASSERT_TRUE(ReadNotice()) << "no notice for the failed job";
    std::filesystem::remove(drop_ / "failing exit=3.txt");

    Drop("close!");
    EXPECT_TRUE(StillRunningAfter(Meanwhile)) << "the tool ended while its notice was open";
    EXPECT_TRUE(Exists("close!"));

    ASSERT_TRUE(PressOk());
    EXPECT_EQ(WaitForToolExit(), 0);
    EXPECT_FALSE(Exists("close!"));
}

}  // namespace
