// The Linux tool as an operator and a service manager meet it: its options,
// its line per job on standard error, and its readiness on NOTIFY_SOCKET.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

class LinuxToolTest : public SystemTest {
   protected:
    fs::path stdoutFile = root.path / "tool-stdout.txt";

    // Runs the tool to its end with `arguments`, from `folder`.
    std::optional<int> RunToEnd(const std::vector<std::string>& arguments,
                                const fs::path& folder = fs::current_path())
    {
        fs::remove(root.path / "tool-stderr.txt");  // this run's alone
        ToolOptions options;
        options.workingFolder = folder;
        RunningTool tool(arguments, root.path, options);
        const auto code = tool.WaitForExit();
        stderrText = tool.Stderr();
        return code;
    }
    std::string stderrText;
};

TEST_F(LinuxToolTest, HelpAndVersionGoToStandardOutputWithExitCodeZero)
{
    ASSERT_EQ(RunToEnd({"--help"}), 0);
    const std::string help = ReadFile(stdoutFile);
    EXPECT_EQ(stderrText, "");
    for (const char* part :
         {"Usage: skorvel [OPTION]... ExecutableName FailureRange,Priority Dirname", "--version",
          "--quiet", "--scan-at-start", "1,-1,1", "%~", "close!", "SIGTERM", "Exit status",
          "standard error", "watching", "--failed-dir=DIR", "--retries=N"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(help.find("Skorvel.exe"), std::string::npos);

    fs::remove(stdoutFile);
    ASSERT_EQ(RunToEnd({"--version"}), 0);
    EXPECT_TRUE(
        std::regex_match(ReadFile(stdoutFile), std::regex("skorvel [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << ReadFile(stdoutFile);
    EXPECT_EQ(stderrText, "");
}

// A command line that cannot be read shows the usage of the command that was
// typed, skorvel with its options first, in the form --help gives, and where
// the help is: never the Windows program's. Each way of refusing a field
// shows it: a field missing or empty, one too long as typed, and a folder
// that grows too long once it is made absolute (refused by the core).
TEST_F(LinuxToolTest, MalformedCommandLineShowsTheLinuxUsageAndPointsAtHelp)
{
    ASSERT_EQ(RunToEnd({"--help"}), 0);
    const std::string help = ReadFile(stdoutFile);
    const std::string form = help.substr(0, help.find('\n'));
    ASSERT_EQ(form.rfind("Usage: skorvel [OPTION]... ", 0), 0u) << form;
    // The status query's form, on the line under it.
    const std::size_t second = form.size() + 1;
    const std::string statusForm = help.substr(second, help.find('\n', second) - second);
    ASSERT_EQ(statusForm.rfind("  or:  skorvel status ", 0), 0u) << statusForm;
    const std::string usage = "Skorvel v0.3 " + form + "\n" + std::string(NoticeLineIndent) +
                              statusForm + "\n" + std::string(NoticeLineIndent) +
                              "Try 'skorvel --help' for more information.\n";

    const std::string tooLong(512, 'p');
    // Fits as typed (up to 507), not once the working folder is put before it.
    const std::string growsTooLong(500, 'd');
    const std::vector<std::vector<std::string>> refused{
        {},
        {TEST_JOB, "1,-1,1"},
        {"", "1,-1,1", drop.string(), "%1"},
        {TEST_JOB, "1,-1,1", "", "%1"},
        {tooLong, "1,-1,1", drop.string(), "%1"},
        {TEST_JOB, "1,-1,1", growsTooLong, "%1"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments.back().substr(0, 20));
        ASSERT_EQ(RunToEnd(arguments, root.path), 2);
        const std::size_t at = stderrText.find(usage);
        ASSERT_NE(at, std::string::npos) << stderrText;
        EXPECT_EQ(at, LineStampLength + 1) << stderrText;  // after the time and a blank
        EXPECT_EQ(at + usage.size(), stderrText.size()) << stderrText;
        EXPECT_EQ(stderrText.find("Skorvel.exe"), std::string::npos) << stderrText;
    }
    EXPECT_FALSE(fs::exists(log));
}

// An option that the tool does not know is never taken for the program: a
// file of that name in the working folder would otherwise run on every file.
TEST_F(LinuxToolTest, UnknownOptionIsAOneLineUsageErrorAndNeverRuns)
{
    const fs::path trap = root.path / "--bogus";
    const fs::path ran = root.path / "trap-ran";
    WriteFile(trap, "#!/bin/sh\ntouch '" + ran.string() + "'\n");
    fs::permissions(trap, fs::perms::owner_all);
    WriteFile(drop / "waiting.txt", "");
    for (const std::string option : {"--bogus", "-x", "--quiet=1"}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(RunToEnd({option, "1,-1,1", drop.string(), "%1"}, root.path), 2);
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        EXPECT_NE(stderrText.find("unknown option '" + option + "'"), std::string::npos)
            << stderrText;
    }
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));
}

// A pattern that cannot be matched as written never starts the tool, nor
// runs anything: one line names the option and the pattern.
TEST_F(LinuxToolTest, MalformedNamePatternIsAOneLineUsageError)
{
    WriteFile(drop / "waiting.log", "");
    for (const std::string option : {"--include=[a-", "--include=", "--exclude=*.\\",
                                     "--include='*.log'", "--exclude=\"*\""}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(RunToEnd({option, TEST_JOB, "1,-1,1", drop.string(), log.string(), "%1"}), 2);
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        EXPECT_NE(stderrText.find(option.substr(0, option.find('='))), std::string::npos)
            << stderrText;
    }
    EXPECT_TRUE(fs::exists(drop / "waiting.log"));
    EXPECT_FALSE(fs::exists(log));
}

// A range field that is not whole numbers and nothing else never starts the
// tool: `1-255` was read as 1 and the default end, failing every exit code
// but 0, and a range left out took the folder for the range and the first
// template word for the folder, which failed to be watched with exit code 1,
// restarted by systemd every few seconds. One line names the field and says
// what to write; exit code 2 is what the unit does not restart.
TEST_F(LinuxToolTest, RangeFieldThatIsNotWholeNumbersIsAOneLineUsageError)
{
    WriteFile(drop / "waiting.txt", "");
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{TEST_JOB, "1-255", drop.string(), log.string(), "%1"}, "'1-255': write 1,255"},
        {{TEST_JOB, "1,255,2x", drop.string(), log.string(), "%1"}, "'1,255,2x'"},
        {{TEST_JOB, drop.string(), log.string(), "%1"},
         "'" + drop.string() + "': give it between ExecutableName and Dirname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ASSERT_EQ(RunToEnd(c.arguments, root.path), 2) << stderrText;
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        EXPECT_NE(stderrText.find("skorvel: FailureRange,Priority "), std::string::npos)
            << stderrText;
        EXPECT_NE(stderrText.find(c.said), std::string::npos) << stderrText;
    }
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));
    EXPECT_FALSE(fs::exists(log));
}

// A program that no job could start never starts the tool: each file would
// fail with "not started" and be tried again for ever. It is found as every
// job start finds it: a bare name on PATH, a name with a slash from the
// tool's working folder (never from the drop folder, where the jobs run).
TEST_F(LinuxToolTest, ProgramThatNoJobCouldStartIsRefusedAtStart)
{
    const fs::path notExecutable = root.path / "not-executable";
    WriteFile(notExecutable, "#!/bin/sh\n");
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(drop / "in-drop", "#!/bin/sh\n");
    fs::permissions(drop / "in-drop", fs::perms::owner_all);
    WriteFile(drop / "waiting.txt", "");
    const struct {
        std::string program;
        std::string said;
    } refused[] = {
        {(root.path / "missing").string(), "cannot be run: No such file or directory"},
        {notExecutable.string(), "cannot be run: Permission denied: make it executable"},
        {root.path.string(), "is not a file"},
        {"no-such-program-on-path", "is not an executable file in any folder of PATH"},
        {"./in-drop", "'./in-drop' cannot be run: No such file or directory"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.program);
        ASSERT_EQ(RunToEnd({row.program, "1,-1,1", drop.string(), log.string(), "%1"}, root.path),
                  2)
            << stderrText;
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
        EXPECT_NE(stderrText.find("skorvel: ExecutableName '" + row.program + "'"),
                  std::string::npos)
            << stderrText;
        EXPECT_NE(stderrText.find(row.said), std::string::npos) << stderrText;
    }
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));

    // Taken: a bare name on PATH, a path from the tool's working folder, and
    // a program field with a blank, split as each job splits it.
    fs::remove(drop / "waiting.txt");
    fs::remove(drop / "in-drop");
    fs::copy_file(TEST_JOB, root.path / "job");
    for (const std::string program : {"sh", "./job", "job", "\"./job\" -x"}) {
        SCOPED_TRACE(program);
        fs::remove(root.path / "tool-stderr.txt");
        ToolOptions tool;
        tool.workingFolder = root.path;
        tool.extraEnvironment = {"PATH=" + root.path.string() + ":/usr/bin:/bin"};
        auto running = StartWith({program, "1,-1,1", drop.string(), log.string(), "%1"}, tool);
        Stop(*running);
    }
}

// gzip -k writes app1.log.gz beside app1.log in the drop folder: with
// --include='*.log' the .gz is never run nor deleted, nor are the names left
// out; the stop marker still ends the tool.
TEST_F(LinuxToolTest, IncludeKeepsAJobFromFeedingOnItsOwnOutput)
{
    WriteFile(drop / "notes.txt", "notes");
    auto running = StartWith(
        {"--include=*.log", "--exclude=debug*", "gzip", "1,-1,1", drop.string(), "-k", "%1"});
    WriteFile(drop / "debug.log", "debug");
    WriteFile(drop / "app1.log", std::string(1000, 'x'));
    ASSERT_TRUE(WaitForJobLine(*running, drop / "app1.log", "exit code 0, ", ", deleted"))
        << running->Stderr();
    EXPECT_TRUE(fs::exists(drop / "app1.log.gz"));
    // Each later change (the tool's own deletion, this file) makes a pass.
    WriteFile(drop / "notes2.txt", "");
    ExpectQuietFor(2000ms, [&] {
        return fs::exists(drop / "app1.log.gz") && fs::exists(drop / "debug.log") &&
               fs::exists(drop / "notes.txt") && fs::exists(drop / "notes2.txt");
    });
    Stop(*running);
    const std::string err = running->Stderr();
    for (const char* name : {"app1.log.gz", "debug.log", "notes.txt", "notes2.txt"}) {
        EXPECT_EQ(err.find((drop / name).string()), std::string::npos) << name << "\n" << err;
        EXPECT_TRUE(fs::exists(drop / name)) << name;
    }
}

// After `--` a program may begin with a dash; and a word after the program
// that looks like an option is the tool's field or the template's, as ever.
TEST_F(LinuxToolTest, DoubleDashEndsTheOptions)
{
    const fs::path dashed = root.path / "-job";
    fs::copy_file(TEST_JOB, dashed);
    ToolOptions tool;
    tool.workingFolder = root.path;
    auto running =
        StartWith({"--", "./-job", "1,-1,1", drop.string(), log.string(), "--quiet", "%1"}, tool);
    WriteFile(drop / "a.txt", "");
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(drop / "a.txt"); })) << running->Stderr();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].arguments,
              (std::vector<std::string>{"--quiet", (drop / "a.txt").string()}));
    Stop(*running);
}

TEST_F(LinuxToolTest, ScanAtStartRunsTheFilesLeftFromBefore)
{
    WriteFile(drop / "left.txt", "");
    WriteFile(drop / "failed.txt", "exit 3");
    auto running =
        StartWith({"--scan-at-start", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "left.txt"); })) << running->Stderr();
    EXPECT_TRUE(WaitForJobLine(*running, drop / "failed.txt", "exit code 3, ", ", kept"))
        << running->Stderr();
    EXPECT_TRUE(fs::exists(drop / "failed.txt"));
    Stop(*running);
}

TEST_F(LinuxToolTest, WithoutScanAtStartTheFilesLeftWaitForAChange)
{
    WriteFile(drop / "left.txt", "");
    auto running = Start();
    ExpectQuietFor(1500ms, [&] { return fs::exists(drop / "left.txt") && Records().empty(); });
    WriteFile(drop / "new.txt", "");
    EXPECT_TRUE(WaitUntil([&] {
        return !fs::exists(drop / "left.txt") && !fs::exists(drop / "new.txt");
    })) << running->Stderr();
    Stop(*running);
}

// --burst: the files of a burst all run and go, each on the whole file; a
// file still being written stays untouched until its writer has closed it,
// whether the writer goes on writing or holds the file open without a word
// (its readings then agree: only the hold test just before its job sees it).
TEST_F(LinuxToolTest, BurstRunsEveryFileOnceWhole)
{
    ASSERT_EQ(RunToEnd({"--help"}), 0);
    EXPECT_NE(ReadFile(stdoutFile).find("--burst"), std::string::npos);

    auto running = StartWith({"--burst", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    constexpr int Files = 50;
    for (int i = 0; i < Files; ++i) {
        WriteFile(drop / ("f" + std::to_string(i) + ".txt"),
                  std::string(static_cast<std::size_t>(100 + i), 'x'));
    }
    ASSERT_TRUE(WaitUntil([&] { return Records().size() >= Files; })) << running->Stderr();
    const auto records = Records();
    EXPECT_EQ(records.size(), static_cast<std::size_t>(Files));
    for (int i = 0; i < Files; ++i) {
        const fs::path file = drop / ("f" + std::to_string(i) + ".txt");
        EXPECT_TRUE(RanWith(file)) << file;
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << file;
    }
    for (const auto& record : records) {
        const std::string stem = fs::path(record.arguments.back()).stem().string();
        EXPECT_EQ(record.fileSize, 100 + std::stoll(stem.substr(1))) << stem;
    }

    WriterOptions busy;
    busy.writeEvery = 200ms;
    WriterProcess writing(drop / "busy.txt", "first half\n", busy);
    WriterProcess holding(drop / "quiet.txt", "first half\n");
    ExpectQuietFor(2000ms, [&] {
        return fs::exists(drop / "busy.txt") && fs::exists(drop / "quiet.txt") &&
               Records().size() == static_cast<std::size_t>(Files);
    });
    // The later writer holds the earlier one's release pipe (inherited at its
    // fork): it goes first.
    const std::size_t quietSize = holding.Release();
    const std::size_t busySize = writing.Release();
    ASSERT_TRUE(WaitUntil([&] {
        return !fs::exists(drop / "busy.txt") && !fs::exists(drop / "quiet.txt");
    })) << running->Stderr();
    for (const auto& record : Records()) {
        if (record.arguments.back() == (drop / "busy.txt").string()) {
            EXPECT_EQ(record.fileSize, static_cast<long long>(busySize));
        } else if (record.arguments.back() == (drop / "quiet.txt").string()) {
            EXPECT_EQ(record.fileSize, static_cast<long long>(quietSize));
        }
    }
    EXPECT_EQ(Records().size(), static_cast<std::size_t>(Files) + 2);
    Stop(*running);
}

// One line per job, whatever became of it: a log reader sees every job,
// the successful ones too, with the reason when it could not start. A
// program that no job could start is refused at start; one that goes, or
// loses its execute permission, while the tool runs gets the line.
TEST_F(LinuxToolTest, EachJobLeavesOneLineOnStandardError)
{
    const fs::path noShebang = root.path / "no-shebang";
    WriteFile(noShebang, "echo hello\n");
    fs::permissions(noShebang, fs::perms::owner_all);
    const fs::path goesMissing = root.path / "goes-missing";
    const fs::path notExecutable = root.path / "not-executable";
    for (const fs::path& program : {goesMissing, notExecutable}) {
        WriteFile(program, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
    }
    const auto keep = [] {};

    struct {
        std::string program;
        const char* content;
        const char* end;
        const char* fate;
        std::function<void()> onceStarted;
    } rows[] = {
        {TEST_JOB, "exit 0", "exit code 0, ", ", deleted", keep},
        {TEST_JOB, "exit 3", "exit code 3, ", ", kept", keep},
        {TEST_JOB, "signal 9", "exit code unknown: it was ended by signal 9 (SIGKILL), ", ", kept",
         keep},
        {goesMissing.string(), "", "not started: No such file or directory, kept", ", kept",
         [&] { fs::remove(goesMissing); }},
        {notExecutable.string(), "", "not started: Permission denied, kept", ", kept",
         [&] { fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write); }},
        {noShebang.string(), "", "not started: Exec format error, kept", ", kept", keep},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program + " on " + row.content);
        fs::remove(root.path / "tool-stderr.txt");
        ToolOptions tool;
        tool.extraEnvironment = {"TZ=UTC-2"};  // two hours east: +02:00
        auto running =
            StartWith({row.program, "1,-1,1", drop.string(), log.string(), "%~qf1"}, tool);
        row.onceStarted();
        const fs::path file = drop / "the file.txt";
        WriteFile(file, row.content);
        ASSERT_TRUE(WaitForJobLine(*running, file, row.end, row.fate)) << running->Stderr();
        const std::string err = running->Stderr();
        const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+02:00 " +
                              file.string() + ": .*(, [0-9]+\\.[0-9]{3} s)?, (deleted|kept)");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(err, found, line)) << err;
        EXPECT_EQ(fs::exists(file), std::string(row.fate) == ", kept");
        fs::remove(file);
        Stop(*running);
    }
}

// No line that the tool writes ends in a blank, where a log shipper or an
// editor would trim it: after a failing job, the notice's "with parameters"
// line has lost the blank of the Windows format, a name's own blank at a
// line's end shows as \x20, and a job without parameters leaves no empty line.
TEST_F(LinuxToolTest, NoLineOfStandardErrorEndsInABlankAfterAFailingJob)
{
    struct {
        std::vector<std::string> command;  // before the drop folder, then the template
        std::vector<std::string> templateWords;
        std::string name;
        std::string notice;  // the text of the Error! notice, lines parted by line feeds
    } const rows[] = {
        {{TEST_JOB, "1,-1,1"},
         {log.string(), "%1"},
         "bad.txt",
         "Call to " + std::string(TEST_JOB) + " with parameters\n " + log.string() + " " +
             (drop / "bad.txt").string() + "\nreturned error code 3 (0x3)."},
        {{TEST_JOB, "1,-1,1"},
         {log.string(), "%1"},
         "ends in a blank ",
         "Call to " + std::string(TEST_JOB) + " with parameters\n " + log.string() + " " +
             (drop / "ends in a blank").string() + "\\x20\nreturned error code 3 (0x3)."},
        {{"false", "1,-1,1"},
         {},
         "no-parameters.txt",
         "Call to false with parameters\nreturned error code 1 (0x1)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(root.path / "tool-stderr.txt");
        std::vector<std::string> arguments = row.command;
        arguments.push_back(drop.string());
        arguments.insert(arguments.end(), row.templateWords.begin(), row.templateWords.end());
        auto running = StartWith(arguments);
        const fs::path file = drop / row.name;
        WriteFile(file, "exit 3");
        ASSERT_TRUE(WaitForJobLine(*running, file, "exit code ", ", kept")) << running->Stderr();
        Stop(*running);
        const std::string err = running->Stderr();
        EXPECT_TRUE(HasNotice(err, ErrorCaption, row.notice)) << err;
        std::size_t lines = 0;
        for (std::size_t start = 0; start < err.size(); ++lines) {
            const std::size_t end = err.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "the last line is not ended: " << err;
            EXPECT_NE(end - start, 0u) << "an empty line at " << start << ": " << err;
            EXPECT_NE(err[end - 1], ' ')
                << "a line ends in a blank: " << err.substr(start, end - start);
            start = end + 1;
        }
        EXPECT_GE(lines, 5u) << err;  // watching, the notice's lines, the job line
        fs::remove(file);
    }
}

TEST_F(LinuxToolTest, QuietLeavesNoJobLineNorWatchingLineButKeepsTheNotices)
{
    auto running = StartWith({"--quiet", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    WriteFile(drop / "good.txt", "");
    WriteFile(drop / "bad.txt", "exit 3");
    ASSERT_TRUE(WaitUntil([&] {
        return !fs::exists(drop / "good.txt") &&
               running->Stderr().find(ErrorCaption) != std::string::npos;
    })) << running->Stderr();
    Stop(*running);
    const std::string err = running->Stderr();
    EXPECT_EQ(err.find("exit code"), std::string::npos) << err;
    EXPECT_EQ(err.find("deleted"), std::string::npos) << err;
    EXPECT_EQ(err.find(WatchingLine(drop)), std::string::npos) << err;
}

// A script (the demo), or an operator reading the log, learns from the first
// line that the watch is set up. Files that are there before it wait for the
// first change, so a file dropped before the watch would never run: one
// dropped the moment the line is seen, with no pause in between, must.
TEST_F(LinuxToolTest, SaysWatchingOnlyOnceTheWatchIsSetUp)
{
    RunningTool tool({TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"}, root.path);
    bool watchedWhenSaid = false;
    ASSERT_TRUE(WaitUntil([&] {
        if (tool.Stderr().find(WatchingLine(drop)) == std::string::npos) {
            return false;
        }
        watchedWhenSaid = tool.WatchesAtLeast(1);
        WriteFile(drop / "a.txt", "");
        return true;
    })) << "no line says the watch is set up; stderr:\n"
        << tool.Stderr();
    EXPECT_TRUE(watchedWhenSaid) << "the line came before the watch was set up";
    EXPECT_TRUE(WaitForJobLine(tool, drop / "a.txt", "exit code 0, ", ", deleted"))
        << tool.Stderr();
    // The start line first, then the watching line.
    const std::string all = tool.Stderr();
    ASSERT_NE(StampedLineWith(all, " started: ").find(" skorvel "), std::string::npos) << all;
    const std::string err = all.substr(all.find('\n') + 1);
    ASSERT_GT(err.size(), LineStampLength);
    EXPECT_TRUE(std::regex_match(err.substr(0, LineStampLength), LineStamp)) << err;
    EXPECT_EQ(err.substr(LineStampLength, WatchingLine(drop).size()), WatchingLine(drop)) << err;
    Stop(tool);
}

// A datagram socket of the test's own stands in for systemd's.
class NotifySocket {
   public:
    explicit NotifySocket(const fs::path& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ =
            fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool Bound() const
    {
        return bound_;
    }
    // Sends it datagrams from a socket of the caller's until its queue takes
    // no more, as a socket that nobody reads ends up; how many it took.
    // Zero when the last send failed otherwise than for a full queue.
    int FillQueue() const
    {
        const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        int taken = 0;
        while (sendto(sender, "FILLER=1", 8, MSG_DONTWAIT,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address) == 8) {
            ++taken;
        }
        const bool full = errno == EAGAIN;
        close(sender);  // what it sent stays queued
        return full ? taken : 0;
    }
    // The next datagram, or empty when none came within the deadline; `then`
    // runs the moment it is taken.
    std::string Receive(const std::function<void()>& then = [] {})
    {
        std::string message;
        WaitUntil([&] {
            std::array<char, 512> buffer{};
            const ssize_t got = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got <= 0) {
                return false;
            }
            then();
            message.assign(buffer.data(), static_cast<std::size_t>(got));
            return true;
        });
        return message;
    }
    // The next datagram that tells a state change (READY=1, STOPPING=1),
    // passing over the status lines told meanwhile.
    std::string ReceiveState(const std::function<void()>& then = [] {})
    {
        for (;;) {
            const std::string message = Receive(then);
            if (!message.starts_with("STATUS=")) {
                return message;
            }
        }
    }

   private:
    fs::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST_F(LinuxToolTest, TellsTheServiceManagerReadyOnceTheWatchIsSetUpAndStoppingAtTheEnd)
{
    NotifySocket notify(root.path / "notify");
    ASSERT_TRUE(notify.Bound()) << std::strerror(errno);
    ToolOptions options;
    options.extraEnvironment = {"NOTIFY_SOCKET=" + (root.path / "notify").string()};
    // The job writes down whether it sees NOTIFY_SOCKET: it must not, or it
    // could speak to the service manager in the tool's name.
    const fs::path seen = root.path / "job-saw.txt";
    RunningTool tool({"/bin/sh", "1,-1,1", drop.string(), "-c",
                      "echo \"${NOTIFY_SOCKET-unset}\" > '" + seen.string() + "'"},
                     root.path, options);
    bool watchedWhenReady = false;
    EXPECT_EQ(notify.ReceiveState([&] { watchedWhenReady = tool.WatchesAtLeast(1); }), "READY=1")
        << tool.Stderr();
    EXPECT_TRUE(watchedWhenReady) << "READY=1 came before the watch was set up";
    // Ready means a file dropped now is run.
    WriteFile(drop / "a.txt", "");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "a.txt"); })) << tool.Stderr();
    EXPECT_EQ(ReadFile(seen), "unset\n");
    WriteFile(drop / "close!", "");
    EXPECT_EQ(tool.WaitForExit(), 0);
    EXPECT_EQ(notify.ReceiveState(), "STOPPING=1");
}

// While it runs, the tool tells the service manager the queue's state
// (systemctl status shows it): a job running and the files waiting behind it,
// also those that landed after the state was last told while the job still
// runs.
TEST_F(LinuxToolTest, TellsTheServiceManagerTheStateOfTheQueue)
{
    NotifySocket notify(root.path / "notify");
    ASSERT_TRUE(notify.Bound()) << std::strerror(errno);
    ToolOptions options;
    options.extraEnvironment = {"NOTIFY_SOCKET=" + (root.path / "notify").string()};
    RunningTool tool({"--journal=" + (root.path / "journal.db").string(), TEST_JOB, "1,-1,1",
                      drop.string(), log.string(), "%~qf1"},
                     root.path, options);
    ASSERT_EQ(notify.ReceiveState(), "READY=1") << tool.Stderr();
    const fs::path release = root.path / "release";
    WriteFile(drop / "a.txt", "wait-for " + release.string());
    const auto toldAtLast = [&](const std::string& wanted) {
        std::string told;
        const bool seen = WaitUntil([&] {
            told = notify.Receive();
            return told == wanted;
        });
        return seen ? testing::AssertionSuccess() : testing::AssertionFailure() << "last: " << told;
    };
    EXPECT_TRUE(toldAtLast("STATUS=1 running, 0 waiting, 0 backing off, 0 failed"));
    WriteFile(drop / "b.txt", "exit 0");
    WriteFile(drop / "c.txt", "exit 0");
    EXPECT_TRUE(toldAtLast("STATUS=1 running, 2 waiting, 0 backing off, 0 failed"));
    WriteFile(release, "");
    EXPECT_TRUE(WaitUntil([&] { return fs::is_empty(drop); })) << tool.Stderr();
    WriteFile(drop / "close!", "");
    EXPECT_EQ(tool.WaitForExit(), 0) << tool.Stderr();
}

// A service manager that reads nothing leaves a full queue behind
// NOTIFY_SOCKET: a readiness message that cannot be sent at once is dropped,
// never waited for. A tool that waited to send READY=1 would run no file and
// never end on SIGTERM.
TEST_F(LinuxToolTest, NotifySocketThatNobodyReadsNeverHoldsTheToolUp)
{
    NotifySocket notify(root.path / "notify");
    ASSERT_TRUE(notify.Bound()) << std::strerror(errno);
    ASSERT_GT(notify.FillQueue(), 0) << std::strerror(errno);
    ToolOptions options;
    options.extraEnvironment = {"NOTIFY_SOCKET=" + (root.path / "notify").string()};
    RunningTool tool({TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"}, root.path,
                     options);
    ASSERT_TRUE(WaitUntil([&] { return tool.WatchesAtLeast(1); })) << tool.Stderr();
    WriteFile(drop / "a.txt", "");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "a.txt"); })) << tool.Stderr();
    kill(tool.Pid(), SIGTERM);
    EXPECT_EQ(tool.WaitForExit(), 0) << tool.Stderr();
    EXPECT_EQ(ReadJobRecords(log).size(), 1u);
}

TEST_F(LinuxToolTest, NoReadyForAFolderThatCannotBeWatched)
{
    NotifySocket notify(root.path / "notify");
    ASSERT_TRUE(notify.Bound()) << std::strerror(errno);
    ToolOptions options;
    options.extraEnvironment = {"NOTIFY_SOCKET=" + (root.path / "notify").string()};
    RunningTool tool({TEST_JOB, "1,-1,1", (root.path / "missing").string(), "%1"}, root.path,
                     options);
    EXPECT_EQ(tool.WaitForExit(), 1);
    EXPECT_EQ(notify.ReceiveState(), "STOPPING=1");
}

}  // namespace
