// The real skorvel binary on real folders, files, processes and signals.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include <thread>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t Nobody = 65534;

// A path as notices show it: each control byte as \xNN.
std::string Escaped(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

// ---- Jobs that run ----------------------------------------------------------

struct RunCase {
    const char* label;
    const char* options;
    int expectedNice;    // what the job sees; HIGH is -5 only with privilege
    const char* marker;  // the stop marker, in one of its spellings
    enum { Absolute, RelativeToTool, OnPath } program;
};

TEST_F(SystemTest, DroppedFileRunsInTheDropFolderAtItsPriorityAndIsDeleted)
{
    const int highNice = geteuid() == 0 ? -5 : 0;
    const RunCase cases[] = {
        {"idle, absolute program", "1,-1,0", 19, "close!", RunCase::Absolute},
        {"normal, program relative to the tool", "1,-1,1", 0, "CLOSE!", RunCase::RelativeToTool},
        {"high, program on PATH", "1,-1,2", highNice, "Close!", RunCase::OnPath},
    };
    const fs::path job = TEST_JOB;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(log);
        fs::remove(root.path / "tool-stderr.txt");  // each run's lines alone
        ToolOptions tool;
        std::string program = job.string();
        if (c.program == RunCase::RelativeToTool) {
            tool.workingFolder = job.parent_path().parent_path();
            program = "./" + job.parent_path().filename().string() + "/" + job.filename().string();
        } else if (c.program == RunCase::OnPath) {
            tool.extraEnvironment = {"PATH=/nonexistent:" + job.parent_path().string()};
            program = job.filename().string();
        }
        auto running = Start(c.options, program, tool);
        // The tool opens and closes descriptors while it sets the watch up
        // (the folders it lists, the watch of the opens) and just after it
        // (the drop folder's identity): count them once it says that it
        // watches, the fewest of a few looks, as a look that catches such a
        // moment sees one more, never one fewer.
        ASSERT_TRUE(WaitUntil([&] {
            return running->Stderr().find(WatchingLine(drop)) != std::string::npos;
        })) << running->Stderr();
        std::size_t descriptors = running->OpenDescriptors();
        for (int look = 0; look < 10; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            descriptors = std::min(descriptors, running->OpenDescriptors());
        }

        WriteFile(drop / "report.txt", "data");
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(drop / "report.txt"); }))
            << running->Stderr();
        const auto records = Records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].arguments, std::vector<std::string>{(drop / "report.txt").string()});
        EXPECT_EQ(records[0].folder, drop.string());
        EXPECT_EQ(records[0].nice, c.expectedNice);
        EXPECT_TRUE(records[0].sessionLeader);
        EXPECT_TRUE(records[0].stdinIsNull);
        // Every job handle closed and the job reaped: nothing left behind.
        EXPECT_TRUE(WaitUntil([&] {
            return running->OpenDescriptors() == descriptors && running->Children().empty();
        })) << "descriptors "
            << running->OpenDescriptors() << " of " << descriptors;
        ExpectOnlySuccessLine(*running, drop / "report.txt");
        Stop(*running, c.marker);
    }
}

TEST_F(SystemTest, FailingJobsLeaveTheirFileAndShowTheErrorNotice)
{
    auto running = Start();
    WriteFile(drop / "bad.txt", "exit 3");
    WriteFile(drop / "killed.txt", "signal 9");
    // The notice's lines as the core gives them, less the blank that ends the
    // first: on standard error the first follows the time and the caption,
    // and the others are indented below it.
    const std::string badText = std::string("Call to ") + TEST_JOB + " with parameters\n " +
                                log.string() + " " + (drop / "bad.txt").string() +
                                "\nreturned error code 3 (0x3).\nThe file " +
                                (drop / "bad.txt").string() + " will not be removed.";
    EXPECT_TRUE(WaitUntil([&] {
        const std::string err = running->Stderr();
        return HasNotice(err, ErrorCaption, badText) &&
               err.find("did not report an exit code: it was ended by signal 9 (SIGKILL).") !=
                   std::string::npos;
    })) << running->Stderr();
    EXPECT_TRUE(fs::exists(drop / "bad.txt"));
    EXPECT_TRUE(fs::exists(drop / "killed.txt"));
    Stop(*running);
}

// A job that did not exit by itself did not finish its work: its file stays
// whatever the range counts as success (a shell's 128 + N lies in many).
TEST_F(SystemTest, JobEndedByASignalIsAFailureInEveryRange)
{
    const struct {
        const char* range;
        const char* content;
        const char* reason;
    } rows[] = {
        {"1,127", "signal 9", "it was ended by signal 9 (SIGKILL)"},
        {"1,5", "signal 15", "it was ended by signal 15 (SIGTERM)"},
        {"0,0", "signal 6", "it was ended by signal 6 (SIGABRT)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.range);
        fs::remove(root.path / "tool-stderr.txt");
        auto running = Start(row.range);
        WriteFile(drop / "killed.txt", row.content);
        EXPECT_TRUE(WaitUntil([&] {
            return running->Stderr().find(row.reason) != std::string::npos;
        })) << running->Stderr();
        EXPECT_TRUE(fs::exists(drop / "killed.txt"));
        Stop(*running);
        fs::remove(drop / "killed.txt");
    }
}

// A producer that replaces the file while its job runs (`mv tmp report`):
// the first job's success never deletes the new file, which runs at once on
// a job of its own, without a notice.
TEST_F(SystemTest, FileReplacedDuringItsJobRunsOnItsOwnJob)
{
    auto running = Start();
    const fs::path report = drop / "report.csv";
    WriteFile(report, "sleep-ms 1500");
    ASSERT_TRUE(WaitUntil([&] { return RanWith(report); })) << running->Stderr();
    WriteFile(root.path / "tmp.csv", "exit 3");
    fs::rename(root.path / "tmp.csv", report);

    EXPECT_TRUE(WaitUntil([&] {
        return running->Stderr().find("returned error code 3 (0x3).") != std::string::npos;
    })) << running->Stderr();
    EXPECT_EQ(ReadFile(report), "exit 3");
    EXPECT_EQ(running->Stderr().find(" Not removed: "), std::string::npos) << running->Stderr();
    Stop(*running);
}

// A job that copies new content of the same length over its file and puts the
// old modification time back (`cp -p v2 report.csv`, `touch -r`, an unpacker)
// leaves the same inode, size and modification time: only the change time,
// which no writer can set back, tells. The new content runs on its own job.
TEST_F(SystemTest, FileRewrittenWithItsOldModificationTimeRunsOnItsOwnJob)
{
    const fs::path report = drop / "report.csv";
    const fs::path v2 = root.path / "v2.csv";
    std::string first = "overwrite-as " + v2.string();
    std::string second = "exit 3";
    second.resize(first.size(), ' ');
    WriteFile(v2, second);
    auto running = Start();
    WriteFile(report, first);

    EXPECT_TRUE(WaitUntil([&] {
        return running->Stderr().find("returned error code 3 (0x3).") != std::string::npos;
    })) << running->Stderr();
    EXPECT_EQ(ReadFile(report), second);
    EXPECT_EQ(running->Stderr().find(" Not removed: "), std::string::npos) << running->Stderr();
    Stop(*running);
}

// A job that succeeds but whose file stays is no success in the count at the
// end: the line counts it apart, by why it stayed. Here a job that rewrites
// its own input (same content, a new change time): its file runs once more,
// and after that second success it is kept.
TEST_F(SystemTest, StopLineCountsSuccessesWhoseFilesStayedApart)
{
    const fs::path looping = drop / "rewrites-itself.txt";
    const fs::path content = root.path / "content.txt";
    const std::string verb = "overwrite-as " + content.string();
    WriteFile(content, verb);
    auto running = Start();
    WriteFile(looping, verb);
    ASSERT_TRUE(WaitForJobLine(*running, looping, "exit code 0, ", ", kept")) << running->Stderr();
    WriteFile(drop / "good.txt", "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "good.txt", "exit code 0, ", ", deleted"));
    WriteFile(drop / "bad.txt", "exit 3");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "bad.txt", "exit code 3, ", ", kept"));
    fs::remove(drop / "bad.txt");
    Stop(*running);
    const std::string err = running->Stderr();
    EXPECT_FALSE(StampedLineWith(err,
                                 " stopped by close! (exit status 0): 4 jobs ran, 1 "
                                 "succeeded, 2 succeeded but kept (1 not removed, 1 changed "
                                 "and run again), 1 failed\n")
                     .empty())
        << err;
}

// The drop folder deleted, renamed away, or deleted and made again: the tool
// would watch nothing for ever. It ends with 1 and says why, naming the
// folder (never its listing pattern, folder/*.*).
TEST_F(SystemTest, LosingTheDropFolderEndsWithOne)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> loss;
    } rows[] = {
        {"deleted", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"renamed away",
         [](const fs::path& folder) { fs::rename(folder, folder.string() + "-old"); }},
        {"deleted and made again",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             fs::create_directory(folder);
             WriteFile(folder / "new.txt", "");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(root.path / "tool-stderr.txt");
        fs::remove_all(drop.string() + "-old");
        fs::create_directories(drop);
        auto running = Start();
        row.loss(drop);
        EXPECT_EQ(running->WaitForExit(), 1) << running->Stderr();
        EXPECT_TRUE(HasNotice(running->Stderr(), drop.string(), "No such file or directory"))
            << running->Stderr();
        EXPECT_EQ(running->Stderr().find("*.*"), std::string::npos) << running->Stderr();
        EXPECT_FALSE(RanWith(drop / "new.txt"));
    }
}

TEST_F(SystemTest, FilesPresentAtStartWaitForTheFirstChange)
{
    WriteFile(drop / "early.txt", "");
    auto running = Start();
    ExpectQuietFor(1500ms, [&] { return fs::exists(drop / "early.txt") && !fs::exists(log); });

    WriteFile(drop / "late.txt", "");
    EXPECT_TRUE(WaitUntil([&] {
        return !fs::exists(drop / "early.txt") && !fs::exists(drop / "late.txt");
    })) << running->Stderr();
    Stop(*running);
}

// ---- Readiness: another process writing ------------------------------------

struct HeldCase {
    const char* label;
    bool fileOfAnotherUser;  // with CAP_LEASE dropped: no lease, so /proc is scanned
};

void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << c.label;
}

class HeldFileTest : public SystemTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFileTest, FileOpenForWritingElsewhereRunsOnlyOnceClosed)
{
    ToolOptions tool;
    tool.withoutLeaseCapability = GetParam().fileOfAnotherUser;
    if (tool.withoutLeaseCapability && geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the file to another user";
    }
    auto running = Start("1,-1,1", TEST_JOB, tool);
    if (tool.withoutLeaseCapability) {
        ASSERT_FALSE(running->HasCapability(CAP_LEASE));
    }
    const fs::path held = drop / "held.txt";
    WriterOptions writing;
    if (GetParam().fileOfAnotherUser) {
        writing.owner = Nobody;
    }
    WriterProcess writer(held, "first half", writing);
    ExpectQuietFor(2000ms, [&] { return fs::exists(held) && !fs::exists(log); });

    writer.Release();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(held); })) << running->Stderr();
    EXPECT_TRUE(RanWith(held));
    Stop(*running);
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFileTest,
                         ::testing::Values(HeldCase{"lease", false}, HeldCase{"scan", true}),
                         [](const auto& param) { return std::string(param.param.label); });

// ---- Readiness: a writer of another user, the tool not root ----------------

// Such a tool may neither take a lease on another user's file nor look at that
// user's open files; it must still never hand on a file its writer holds.
struct OtherUserCase {
    const char* label;
    bool thereAtStart;                     // written since before the tool started
    std::chrono::milliseconds writeEvery;  // 0: the writer holds the file without writing
    bool readerComesAndGoes;               // another process reads it meanwhile
    bool renamedIntoPlace;                 // written under a dot name, renamed while held
};

void PrintTo(const OtherUserCase& c, std::ostream* out)
{
    *out << c.label;
}

constexpr char ToolUser[] = "skorvel-test-tool";
constexpr char WriterUser[] = "skorvel-test-writer";

class OtherUserWriterTest : public SystemTest, public ::testing::WithParamInterface<OtherUserCase> {
   protected:
    std::optional<UserIds> toolUser;
    std::optional<UserIds> writerUser;

    void SetUp() override
    {
        SystemTest::SetUp();
        std::string whyNot;
        toolUser = EnsureTestUser(ToolUser, whyNot);
        if (toolUser) {
            writerUser = EnsureTestUser(WriterUser, whyNot);
        }
        if (!toolUser || !writerUser) {
            GTEST_SKIP() << whyNot;
        }
        // The job's log goes beside the drop folder; the writer creates its file in it.
        fs::permissions(root.path, fs::perms::all);
        fs::permissions(drop, fs::perms::all);
        for (const fs::path& program : {fs::path(SKORVEL_BINARY), fs::path(TEST_JOB)}) {
            if (!UserHasAccess(*toolUser, program, X_OK)) {
                GTEST_SKIP() << ToolUser << " cannot run " << program
                             << ": a folder on the way is not searchable by other users";
            }
        }
        if (!UserHasAccess(*writerUser, drop, W_OK | X_OK)) {
            GTEST_SKIP() << WriterUser << " cannot write into " << drop
                         << ": a folder on the way is not searchable by other users";
        }
    }
};

TEST_P(OtherUserWriterTest, FileIsNeitherRunHalfWrittenNorDeletedWhileItsWriterHoldsIt)
{
    const OtherUserCase& c = GetParam();
    const fs::path file = drop / "report.txt";
    WriterOptions writing;
    writing.runAs = writerUser;
    writing.writeEvery = c.writeEvery;
    std::unique_ptr<WriterProcess> writer;
    if (c.thereAtStart) {
        writer = std::make_unique<WriterProcess>(file, "first half\n", writing);
    }
    ToolOptions tool;
    tool.runAs = toolUser;
    auto running = Start("1,-1,1", TEST_JOB, tool);
    ASSERT_FALSE(running->HasCapability(CAP_LEASE));
    if (!c.thereAtStart) {
        const fs::path written = c.renamedIntoPlace ? drop / ".report.part" : file;
        writer = std::make_unique<WriterProcess>(written, "first half\n", writing);
        if (c.renamedIntoPlace) {
            fs::rename(written, file);
        }
    }
    if (c.readerComesAndGoes) {
        // A name made and removed in between keeps the kernel from folding the
        // reader's open into the writer's, as it does with two opens in a row.
        WriteFile(drop / ".between", "");
        fs::remove(drop / ".between");
        EXPECT_EQ(ReadFile(file).substr(0, 11), "first half\n");
    }
    // Twice the quiet period after which the tool takes an unchanged file as
    // free when it sees no hold: only a hold that it sees keeps the file back.
    ExpectQuietFor(6000ms, [&] { return fs::exists(file) && Records().empty(); });

    const std::size_t size = writer->Release();
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << running->Stderr();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].fileSize, static_cast<long long>(size)) << "the job saw part of the file";
    ExpectOnlySuccessLine(*running, file);
    Stop(*running);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, OtherUserWriterTest,
    ::testing::Values(OtherUserCase{"still_writing", false, 700ms, false, false},
                      OtherUserCase{"paused", false, 0ms, false, false},
                      OtherUserCase{"paused_while_a_reader_came_and_went", false, 0ms, true, false},
                      OtherUserCase{"renamed_into_place_and_paused", false, 0ms, false, true},
                      OtherUserCase{"there_at_start_still_writing", true, 700ms, false, false}),
    [](const auto& param) { return std::string(param.param.label); });

// ---- Subfolders -------------------------------------------------------------

struct SubfolderCase {
    const char* label;
    enum { Created, MovedIn, Renamed } arrival;
};

void PrintTo(const SubfolderCase& c, std::ostream* out)
{
    *out << c.label;
}

class SubfolderTest : public SystemTest, public ::testing::WithParamInterface<SubfolderCase> {};

// A file that fails until a "go" file exists shows each pass as one record.
// The folder `b` arrives after the start; a change in it, and in a folder
// made inside it later, must each start a pass; the file in it never runs.
TEST_P(SubfolderTest, ChangesBelowStartPassesButFilesThereNeverRun)
{
    const fs::path go = root.path / "go";
    const fs::path waiting = drop / "waiting.txt";
    WriteFile(waiting, "fail-unless " + go.string());
    const auto arrival = GetParam().arrival;
    if (arrival == SubfolderCase::MovedIn) {
        fs::create_directories(root.path / "outside" / "b" / "inner");
    } else if (arrival == SubfolderCase::Renamed) {
        fs::create_directory(drop / "a");
    }
    auto running = Start("1,-1,1", TEST_JOB, {}, arrival == SubfolderCase::Renamed ? 2 : 1);

    const fs::path b = drop / "b";
    if (arrival == SubfolderCase::Created) {
        fs::create_directory(b);
    } else if (arrival == SubfolderCase::MovedIn) {
        fs::rename(root.path / "outside" / "b", b);
    } else {
        fs::rename(drop / "a", b);
    }
    ASSERT_TRUE(WaitUntil([&] { return Records().size() >= 1; })) << "no pass for b's arrival";
    fs::create_directory(b / "sub");
    ASSERT_TRUE(WaitUntil([&] { return Records().size() >= 2; })) << "no pass for b/sub";

    WriteFile(go, "");
    const fs::path deep = b / "sub" / "deep.txt";
    WriteFile(deep, "");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(waiting); })) << "no pass for b/sub/deep.txt";
    EXPECT_TRUE(fs::exists(deep));
    Stop(*running);
    EXPECT_FALSE(RanWith(deep));
    EXPECT_TRUE(fs::exists(deep));
}

INSTANTIATE_TEST_SUITE_P(Arrivals, SubfolderTest,
                         ::testing::Values(SubfolderCase{"created", SubfolderCase::Created},
                                           SubfolderCase{"moved_in", SubfolderCase::MovedIn},
                                           SubfolderCase{"renamed", SubfolderCase::Renamed}),
                         [](const auto& param) { return std::string(param.param.label); });

// ---- Names ------------------------------------------------------------------

TEST_F(SystemTest, NamesReachTheJobAsOneArgumentOrNeverRun)
{
    const char* const carried[] = {"my report.txt", "it's $(x) & y;z*.txt",
                                   "caf\xc3\xa9 \xc3\xbc.txt", "-dash.txt", "two  blanks "};
    const char* const dotNames[] = {".hidden", ".. x"};
    const char* const unsafe[] = {"quote\"d.txt", "new\nline.txt", "back\\slash.txt"};
    for (const char* name : dotNames) {
        WriteFile(drop / name, "");
    }
    auto running = Start();
    for (const char* name : unsafe) {
        WriteFile(drop / name, "");
    }
    for (const char* name : carried) {
        WriteFile(drop / name, "");
    }
    for (const char* name : carried) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / name); })) << running->Stderr();
    }
    for (const char* name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(WaitUntil([&] {
            return running->Stderr().find(Escaped((drop / name).string())) != std::string::npos;
        })) << running->Stderr();
    }
    Stop(*running);

    const auto records = Records();
    for (const char* name : carried) {
        SCOPED_TRACE(name);
        const std::vector<std::string> expected{(drop / name).string()};
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const JobRecord& r) { return r.arguments == expected; }),
                  1);
    }
    for (const auto& names : {std::vector<const char*>(std::begin(dotNames), std::end(dotNames)),
                              std::vector<const char*>(std::begin(unsafe), std::end(unsafe))}) {
        for (const char* name : names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(fs::exists(drop / name));
            EXPECT_FALSE(RanWith(drop / name));
        }
    }
    EXPECT_EQ(running->Stderr().find(".hidden"), std::string::npos);
}

// ---- The drop folder and the program, as typed --------------------------------

// A relative drop folder is made absolute at start: the job runs in the drop
// folder, where the path in/b.txt names in/in/b.txt. Here that decoy would
// succeed while the real file fails, and the real file would be deleted.
TEST_F(SystemTest, RelativeDropFolderHandsTheJobTheFullPath)
{
    const fs::path in = root.path / "in";
    fs::create_directories(in / "in");
    WriteFile(in / "in" / "b.txt", "exit 0");
    ToolOptions tool;
    tool.workingFolder = root.path;
    RunningTool running({TEST_JOB, "1,-1,1", "in", log.string(), "%1"}, root.path, tool);
    ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(2); })) << running.Stderr();

    WriteFile(in / "b.txt", "exit 3");
    EXPECT_TRUE(WaitUntil([&] {
        return running.Stderr().find("returned error code") != std::string::npos;
    })) << running.Stderr();
    const fs::path full = fs::canonical(root.path) / "in";
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].arguments, std::vector<std::string>{(full / "b.txt").string()});
    EXPECT_EQ(records[0].folder, full.string());
    EXPECT_NE(running.Stderr().find("returned error code 3 (0x3)."), std::string::npos)
        << running.Stderr();
    EXPECT_TRUE(fs::exists(in / "b.txt")) << "the failing file was deleted";
    EXPECT_TRUE(fs::exists(in / "in" / "b.txt"));

    WriteFile(in / "close!", "");
    EXPECT_EQ(running.WaitForExit(), 0) << running.Stderr();
}

// Linux allows a backslash anywhere in a folder's name, the end too: the tool
// takes the folder apart from the template, so nothing in its name can
// escape a quote or run into the words after it.
TEST_F(SystemTest, FolderWhoseNameEndsInABackslashRunsItsFiles)
{
    const fs::path in = root.path / "in\\";
    fs::create_directory(in);
    for (const char* word : {"%~qf1", "%1"}) {
        SCOPED_TRACE(word);
        fs::remove(log);
        fs::remove(root.path / "tool-stderr.txt");
        RunningTool running({TEST_JOB, "1,-1,1", in.string(), log.string(), word}, root.path);
        ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(1); })) << running.Stderr();
        WriteFile(in / "a b.txt", "");
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(in / "a b.txt"); })) << running.Stderr();
        const auto records = Records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].arguments, std::vector<std::string>{(in / "a b.txt").string()});
        EXPECT_EQ(records[0].folder, in.string());
        WriteFile(in / "close!", "");
        EXPECT_EQ(running.WaitForExit(), 0) << running.Stderr();
    }
}

// A program whose path holds a blank runs whole; a program field that names
// no file whole still runs as a program with its first arguments.
TEST_F(SystemTest, ProgramPathWithABlankRunsWhole)
{
    const fs::path tools = root.path / "my tools";
    fs::create_directory(tools);
    fs::copy_file(TEST_JOB, tools / "job");
    const std::vector<std::string> rows[] = {
        {(tools / "job").string(), "1,-1,1", drop.string(), log.string(), "%~qf1"},
        {std::string(TEST_JOB) + " " + log.string(), "1,-1,1", drop.string(), "%~qf1"},
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(arguments[0]);
        fs::remove(log);
        fs::remove(root.path / "tool-stderr.txt");
        RunningTool running(arguments, root.path);
        ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(1); })) << running.Stderr();

        WriteFile(drop / "a.txt", "");
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "a.txt"); })) << running.Stderr();
        const auto records = Records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].arguments, std::vector<std::string>{(drop / "a.txt").string()});
        Stop(running);
    }
}

// A name's control bytes reach standard error as \xNN: they can neither drive
// the terminal nor start a line of their own, so no line can pass for a
// notice's first line (or for a further line of one). The files are refused, as every name with a
// control byte is. Both ways of settling: the names reach the notices as
// data, whichever entry the listing has moved on to.
class ControlBytesTest : public SystemTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ControlBytesTest, ControlBytesInNamesAreWrittenEscaped)
{
    struct Case {
        const char* name;
        const char* shown;
    } const cases[] = {
        {"clear\x1b[2J\x1b[H.txt", "clear\\x1b[2J\\x1b[H.txt"},
        {"forged\n\nError!\nCall to x.txt", "forged\\x0a\\x0aError!\\x0aCall to x.txt"},
        {"back\rError!.txt", "back\\x0dError!.txt"},
        {"bell\a\x7f.txt", "bell\\x07\\x7f.txt"},
    };
    std::vector<std::string> arguments{TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"};
    if (*GetParam() != '\0') {
        arguments.insert(arguments.begin(), GetParam());
    }
    auto running = StartWith(arguments);
    for (const Case& c : cases) {
        WriteFile(drop / c.name, "");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The notice itself, not only the job's line, shows the name escaped.
        const std::string refusal = "The name of " + (drop / c.shown).string() +
                                    " holds a character that the command line of " + TEST_JOB +
                                    " cannot carry safely, so the job was not started.\nThe file "
                                    "will not be removed.";
        EXPECT_TRUE(WaitUntil([&] {
            return HasNotice(running->Stderr(), NotExecutedCaption, refusal);
        })) << running->Stderr();
    }
    Stop(*running);

    const std::string err = running->Stderr();
    EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\n' || (byte >= 0x20 && byte != 0x7F);
    })) << err;
    // Every line is the tool's: it begins with the time, or with the indent of
    // a notice's further lines. No job failed, so a line that reads as the
    // failure notice's could only be forged.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        if (line.starts_with(NoticeLineIndent)) {
            continue;
        }
        ASSERT_GE(line.size(), LineStampLength);
        EXPECT_TRUE(std::regex_match(line.substr(0, LineStampLength), LineStamp));
        EXPECT_FALSE(line.substr(LineStampLength).starts_with(std::string(" ") + ErrorCaption));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_TRUE(fs::exists(drop / c.name));
        EXPECT_FALSE(RanWith(drop / c.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Settling, ControlBytesTest, ::testing::Values("--one-by-one", "--burst"),
                         [](const auto& param) {
                             return std::string(std::string_view(param.param) == "--one-by-one"
                                                    ? "OneByOne"
                                                    : "SideBySide");
                         });

// The words after the folder are the template; a name reaches the job whole
// in the word it stands in. Cut at its blank, "a b" would hand the job "a",
// another file (a folder here), and a success would delete "a b" unjudged:
// the job fails on "a b" itself, so it must stay.
TEST_F(SystemTest, TemplateWordsHandTheJobTheWholeName)
{
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> job;  // after the log
    } cases[] = {
        {{"%~qf1 -v"}, {"$", "-v"}},  // as on Windows: the word's blank separates
        {{"-o", "%~qf1"}, {"-o", "$"}},
        {{"%1"}, {"$"}},
    };
    const fs::path file = drop / "a b";
    fs::create_directory(drop / "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        fs::remove(log);
        fs::remove(root.path / "tool-stderr.txt");
        std::vector<std::string> arguments{TEST_JOB, "1,-1,1", drop.string(), log.string()};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        auto running = StartWith(arguments);
        WriteFile(file, "exit 3");
        EXPECT_TRUE(WaitUntil([&] {
            return running->Stderr().find("returned error code") != std::string::npos ||
                   !fs::exists(file);
        })) << running->Stderr();
        Stop(*running);

        std::vector<std::string> expected = c.job;
        std::replace(expected.begin(), expected.end(), std::string("$"), file.string());
        // Each later pass (the stop marker's too) runs the failing file again.
        const auto records = Records();
        ASSERT_FALSE(records.empty());
        for (const JobRecord& record : records) {
            EXPECT_EQ(record.arguments, expected);
        }
        EXPECT_FALSE(RanWith(drop / "a")) << "the decoy was judged";
        EXPECT_TRUE(fs::exists(file)) << "the failing file was deleted";
    }
}

// ---- Programs that cannot start ---------------------------------------------

// A program that cannot start at all is refused at start (see
// ProgramThatNoJobCouldStartIsRefusedAtStart); one that goes or loses its
// execute permission while the tool runs makes each job's notice.
TEST_F(SystemTest, ProgramThatCannotStartGivesTheNoticeAndTheFileStays)
{
    const fs::path gone = root.path / "gone";
    const fs::path onPath = root.path / "on-path";
    fs::create_directories(gone);
    fs::create_directories(onPath);
    const fs::path notExecutable = root.path / "plain.txt";
    const struct {
        std::string program;
        fs::path file;  // the program file, there at start
        bool removed;   // else its execute permission is taken away
    } programs[] = {
        {(gone / "job").string(), gone / "job", true},
        {"no-such-program-on-path", onPath / "no-such-program-on-path", true},
        {notExecutable.string(), notExecutable, false},
    };
    for (const auto& row : programs) {
        const std::string& program = row.program;
        SCOPED_TRACE(program);
        fs::remove(root.path / "tool-stderr.txt");
        WriteFile(row.file, "#!/bin/sh\n");
        fs::permissions(row.file, fs::perms::owner_all);
        ToolOptions tool;
        tool.extraEnvironment = {"PATH=" + onPath.string() + ":/usr/bin:/bin"};
        auto running = Start("1,-1,1", program, tool);
        if (row.removed) {
            fs::remove(row.file);
        } else {
            fs::permissions(row.file, fs::perms::owner_read | fs::perms::owner_write);
        }
        WriteFile(drop / "a.txt", "");
        const std::string commandLine =
            program + "  " + log.string() + " " + (drop / "a.txt").string();
        EXPECT_TRUE(WaitUntil([&] {
            return HasNotice(running->Stderr(), NotExecutedCaption, commandLine);
        })) << running->Stderr();
        EXPECT_TRUE(fs::exists(drop / "a.txt"));
        EXPECT_TRUE(WaitUntil([&] { return running->Children().empty(); })) << "zombie left";
        Stop(*running);
        fs::remove(drop / "a.txt");
    }
}

// ---- How the tool ends ------------------------------------------------------

TEST_F(SystemTest, QuitSignalWhileIdleEndsWithZeroAtOnce)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto running = Start();
        const auto sent = std::chrono::steady_clock::now();
        kill(running->Pid(), signal);
        EXPECT_EQ(running->WaitForExit(), 0);
        // Well under a second on any machine; the bound only guards against a
        // wait that never wakes for the signal.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    }
}

// A quit signal that comes while a job runs is not lost: the job finishes,
// its file is judged, and then the tool ends.
TEST_F(SystemTest, QuitSignalDuringAJobEndsTheToolAfterIt)
{
    auto running = Start();
    const fs::path slow = drop / "slow.txt";
    WriteFile(slow, "sleep-ms 1500");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log); })) << running->Stderr();
    kill(running->Pid(), SIGTERM);
    EXPECT_EQ(running->WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(slow));
}

// A quit signal in the middle of a long pass ends the tool once the job that
// runs is over: the rest of the listing is left, as the stop marker leaves it.
// The bound on the jobs does not depend on speed: the job that ran when the
// signal came, and at most the one whose file was being measured, finish.
TEST_F(SystemTest, QuitSignalDuringAPassEndsTheToolAfterTheCurrentJob)
{
    constexpr int FileCount = 30;
    auto running = Start();
    for (int i = 0; i < FileCount; ++i) {
        WriteFile(drop / ("failing-" + std::to_string(i) + ".txt"), "fail-after-ms 100");
    }
    ASSERT_TRUE(WaitUntil([&] { return !Records().empty(); })) << running->Stderr();
    const std::size_t startedBefore = Records().size();
    kill(running->Pid(), SIGTERM);
    EXPECT_EQ(running->WaitForExit(), 0);
    EXPECT_LE(Records().size(), startedBefore + 2);
    for (int i = 0; i < FileCount; ++i) {
        EXPECT_TRUE(fs::exists(drop / ("failing-" + std::to_string(i) + ".txt"))) << i;
    }
}

// Waiting for a held file is no job: a quit signal ends the wait, and the file
// stays unrun for the next start.
TEST_F(SystemTest, QuitSignalWhileAFileIsHeldEndsTheTool)
{
    auto running = Start();
    const fs::path held = drop / "held.txt";
    WriterProcess writer(held, "half");
    ExpectQuietFor(2000ms, [&] { return !fs::exists(log); });
    kill(running->Pid(), SIGTERM);
    EXPECT_EQ(running->WaitForExit(), 0);
    writer.Release();
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(RanWith(held));
}

// The user that the tool runs as where it may not delete root's files, with
// the test's folders open to it; none, with why not, where there is no such
// user or it could not run the tool and the test job.
std::optional<UserIds> OtherToolUser(const fs::path& root, std::string& whyNot)
{
    std::optional<UserIds> user = EnsureTestUser("skorvel-test-tool", whyNot);
    if (!user) {
        return std::nullopt;
    }
    fs::permissions(root, fs::perms::all);
    for (const fs::path& program : {fs::path(SKORVEL_BINARY), fs::path(TEST_JOB)}) {
        if (!UserHasAccess(*user, program, X_OK)) {
            whyNot = "the test user cannot run " + program.string() +
                     ": a folder on the way is not searchable by other users";
            return std::nullopt;
        }
    }
    return user;
}

// A folder named like the stop marker ends the tool too, and stays: it keeps
// the tool off the folder, each start ending in its first pass with 0 and a
// line that says why.
TEST_F(SystemTest, FolderNamedLikeTheStopMarkerEndsEachStartAndStays)
{
    const fs::path marker = drop / "Close!";
    const std::string line = "The stop marker " + marker.string() +
                             " could not be removed: Is a directory.\nThe tool ends, "
                             "and will end again at each start until the marker is removed.";
    for (const char* start : {"made while it runs", "there at the next start"}) {
        SCOPED_TRACE(start);
        const bool there = fs::exists(marker);
        fs::remove(root.path / "tool-stderr.txt");
        // The second start, as under a service, looks at the folder at once.
        RunningTool running(
            {"--scan-at-start", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"},
            root.path);
        if (!there) {
            ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(1); })) << running.Stderr();
            fs::create_directory(marker);
        }
        EXPECT_EQ(running.WaitForExit(), 0) << running.Stderr();
        EXPECT_TRUE(HasNotice(running.Stderr(), drop.string(), line)) << running.Stderr();
        EXPECT_TRUE(fs::is_directory(marker));
    }
}

// A stop marker that the tool may not delete (another user's, in a shared
// folder whose sticky bit lets only the owner delete it) ends every later
// start at once: the tool ends with 0 each time, and a line names it and why.
TEST_F(SystemTest, StopMarkerTheToolCannotDeleteEndsEachStartWithZeroAndALine)
{
    std::string whyNot;
    const std::optional<UserIds> toolUser = OtherToolUser(root.path, whyNot);
    if (!toolUser) {
        GTEST_SKIP() << whyNot;
    }
    fs::permissions(drop, fs::perms::all | fs::perms::sticky_bit);
    const fs::path marker = drop / "close!";
    const std::string caption = drop.string();
    const std::string text = "The stop marker " + marker.string() +
                             " could not be removed: Operation not permitted.\nThe tool ends, "
                             "and will end again at each start until the marker is removed.";
    ToolOptions tool;
    tool.runAs = toolUser;
    for (const char* start : {"dropped while it runs", "there at the next start"}) {
        SCOPED_TRACE(start);
        fs::remove(root.path / "tool-stderr.txt");
        // The second start, as under a service, looks at the folder at once.
        const bool there = fs::exists(marker);
        RunningTool running(
            {"--scan-at-start", TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"},
            root.path, tool);
        if (!there) {
            ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(1); })) << running.Stderr();
            WriteFile(marker, "");  // by root: not the tool's to delete
        }
        EXPECT_EQ(running.WaitForExit(), 0) << running.Stderr();
        EXPECT_TRUE(HasNotice(running.Stderr(), caption, text)) << running.Stderr();
        EXPECT_TRUE(fs::exists(marker));
    }
}

// A successful job's file that the tool may not delete (another user's, in a
// shared folder whose sticky bit lets only the owner delete it) is kept: a
// later change in the folder does not run it again, nor repeat its notice,
// until the file itself changes.
TEST_F(SystemTest, SuccessfulFileTheToolCannotDeleteRunsOnceForEachContent)
{
    std::string whyNot;
    const std::optional<UserIds> toolUser = OtherToolUser(root.path, whyNot);
    if (!toolUser) {
        GTEST_SKIP() << whyNot;
    }
    fs::permissions(drop, fs::perms::all | fs::perms::sticky_bit);
    ToolOptions tool;
    tool.runAs = toolUser;
    auto running = Start("1,-1,1", TEST_JOB, tool);
    const fs::path kept = drop / "kept.txt";
    const auto runsOf = [&](const fs::path& file) {
        const auto records = Records();
        return std::count_if(records.begin(), records.end(), [&](const JobRecord& record) {
            return std::find(record.arguments.begin(), record.arguments.end(), file.string()) !=
                   record.arguments.end();
        });
    };
    WriteFile(kept, "first");  // by root: not the tool's to delete
    ASSERT_TRUE(WaitUntil([&] { return runsOf(kept) == 1; })) << running->Stderr();
    // Later changes beside it: each runs its own file, and only that.
    for (const char* name : {"b.txt", "c.txt"}) {
        WriteFile(drop / name, "");
        ASSERT_TRUE(WaitUntil([&] { return runsOf(drop / name) == 1; })) << running->Stderr();
    }
    EXPECT_EQ(runsOf(kept), 1) << running->Stderr();
    const auto noticesOf = [&](const fs::path& file) {
        const std::string err = running->Stderr();
        const std::string named =
            "the file " + file.string() + " could not be removed: Operation not permitted.";
        std::size_t count = 0;
        for (std::size_t at = err.find(named); at != std::string::npos;
             at = err.find(named, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(noticesOf(kept), 1u) << running->Stderr();
    // New content is run, and told of once more.
    WriteFile(kept, "second, longer");
    EXPECT_TRUE(WaitUntil([&] { return runsOf(kept) == 2; })) << running->Stderr();
    EXPECT_TRUE(WaitUntil([&] { return noticesOf(kept) == 2; })) << running->Stderr();
    kill(running->Pid(), SIGTERM);  // a stop marker by root would stay
    EXPECT_EQ(running->WaitForExit(), 0);
    EXPECT_EQ(runsOf(kept), 2);
    EXPECT_TRUE(fs::exists(kept));
}

// The tool deletes each file once its job succeeds: a drop folder in which
// its user may not delete files (no write or no search permission) would
// keep every file, "could not be removed", and is refused at start. A sticky
// folder of another user lets it delete only its user's own files: it
// starts, and says so. Root, and the folder's owner, get no warning.
TEST_F(SystemTest, DropFolderWhoseFilesTheToolCannotDeleteIsRefusedAndAStickyOneWarned)
{
    std::string whyNot;
    const std::optional<UserIds> toolUser = OtherToolUser(root.path, whyNot);
    if (!toolUser) {
        GTEST_SKIP() << whyNot;
    }
    using fs::perms;
    const perms readable = perms::owner_all | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec;
    const std::string refusal = "skorvel: Dirname '" + drop.string() +
                                "': the tool's user (skorvel-test-tool) may not delete files in "
                                "it: Permission denied: give skorvel-test-tool write and search "
                                "permission on the folder (chown or chmod)";
    const std::string warning = "The drop folder " + drop.string() +
                                " is sticky (chmod +t) and not owned by the tool's user "
                                "skorvel-test-tool: there skorvel-test-tool may delete only its "
                                "own files";
    const struct {
        const char* label;
        perms mode;
        bool ownedByToolUser;
        bool asRoot;
        bool refused;
        bool warned;
    } cases[] = {
        {"root's, not writable by others", readable, false, false, true, false},
        {"writable but not searchable by others",
         perms::owner_all | perms::others_read | perms::others_write, false, false, true, false},
        {"sticky, root's, writable by all", perms::all | perms::sticky_bit, false, false, false,
         true},
        {"sticky, the tool user's own", readable | perms::sticky_bit, true, false, false, false},
        {"sticky, root's, the tool run as root", perms::all | perms::sticky_bit, false, true, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(root.path / "tool-stderr.txt");
        const uid_t owner = c.ownedByToolUser ? toolUser->uid : 0;
        const gid_t group = c.ownedByToolUser ? toolUser->gid : 0;
        ASSERT_EQ(chown(drop.c_str(), owner, group), 0) << std::strerror(errno);
        fs::permissions(drop, c.mode);
        ToolOptions tool;
        if (!c.asRoot) {
            tool.runAs = toolUser;
        }
        RunningTool running({TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"}, root.path,
                            tool);
        if (c.refused) {
            EXPECT_EQ(running.WaitForExit(), 2) << running.Stderr();
            EXPECT_EQ(running.Stderr(), refusal + "\n");
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return running.WatchesAtLeast(1); })) << running.Stderr();
        EXPECT_EQ(running.Stderr().find(warning) != std::string::npos, c.warned)
            << running.Stderr();
        kill(running.Pid(), SIGTERM);  // close! of root's could not be deleted in a sticky folder
        EXPECT_EQ(running.WaitForExit(), 0) << running.Stderr();
    }
}

// A drop folder on a file system mounted read-only (as the unit's
// ProtectSystem=strict leaves every folder but its ReadWritePaths=) is
// refused as well, and the line says to mount it for writing: no chown or
// chmod would help.
TEST_F(SystemTest, DropFolderOnAReadOnlyMountIsRefusedWithWhatToDo)
{
    const fs::path readOnly = root.path / "read-only";
    fs::create_directory(readOnly);
    BindMount mounted(drop, readOnly, true);
    if (!mounted.Mounted()) {
        GTEST_SKIP() << mounted.whyNot;
    }
    RunningTool running({TEST_JOB, "1,-1,1", readOnly.string(), log.string(), "%~qf1"}, root.path);
    EXPECT_EQ(running.WaitForExit(), 2) << running.Stderr();
    EXPECT_EQ(running.Stderr(),
              "skorvel: Dirname '" + readOnly.string() +
                  "': the tool's user (root) may not delete files in it: Read-only file system: "
                  "mount it for writing (under systemd, a ReadWritePaths= of its own)\n");
}

TEST_F(SystemTest, RefusedStartsEndWithTheirCodeAndNotice)
{
    const fs::path missing = root.path / "missing";
    const fs::path file = root.path / "file";
    WriteFile(file, "");
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string notice;
    } const cases[] = {
        {{TEST_JOB, "", missing.string(), "%1"},
         1,
         " " + missing.string() + " No such file or directory\n"},
        {{TEST_JOB, "", file.string(), "%1"}, 1, " " + file.string() + " Not a directory\n"},
        {{TEST_JOB, "1,-1,1"},
         2,
         " Skorvel v0.3 Usage: skorvel [OPTION]... ExecutableName FailureRange,Priority "
         "Dirname [OtherParams]...\n" +
             std::string(NoticeLineIndent) +
             "  or:  skorvel status [--json | --failed] [--journal=PATH] Dirname\n" +
             std::string(NoticeLineIndent) + "Try 'skorvel --help' for more information.\n"},
        {{TEST_JOB, "", root.path.string(), "%~qf1 %1"},
         2,
         "for more information.\n" + std::string(NoticeLineIndent) +
             "The template argument [%~qf1 %1] cannot reach every job as written"},
        {{}, 2, " Skorvel v0.3 Usage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        fs::remove(root.path / "tool-stderr.txt");
        RunningTool running(c.arguments, root.path);
        EXPECT_EQ(running.WaitForExit(), c.code);
        EXPECT_NE(running.Stderr().find(c.notice), std::string::npos) << running.Stderr();
        EXPECT_EQ(running.Stderr().find("*.*"), std::string::npos) << running.Stderr();
    }
}

// A relative drop folder is made absolute from the working folder at start;
// with that folder removed (the shell still stands in it) there is no full
// path, and the notice names the folder as it was typed, with the reason.
TEST_F(SystemTest, RelativeFolderWithoutAWorkingFolderIsNamedAsTyped)
{
    const fs::path gone = root.path / "gone";
    fs::create_directory(gone);
    const fs::path err = root.path / "gone-stderr.txt";
    std::string binary = SKORVEL_BINARY, job = TEST_JOB, range = "1,-1,1", folder = "in",
                param = "%1";
    char* const arguments[] = {binary.data(), job.data(),   range.data(),
                               folder.data(), param.data(), nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errFd < 0 || dup2(errFd, STDERR_FILENO) < 0 || chdir(gone.c_str()) != 0 ||
            rmdir(gone.c_str()) != 0) {
            _exit(100);
        }
        execv(SKORVEL_BINARY, arguments);
        _exit(101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not stand in a removed folder";
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadFile(err);
    EXPECT_TRUE(HasNotice(ReadFile(err), "in", "No such file or directory")) << ReadFile(err);
    EXPECT_EQ(ReadFile(err).find("*.*"), std::string::npos) << ReadFile(err);
}

}  // namespace
