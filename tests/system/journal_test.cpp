// The journal: an SQLite database of every job, made where there is none and
// refused at start where it cannot serve. Read here as an operator would,
// with SQL over its table of jobs.

#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal_query.h"
#include "linux/journal.h"
#include "linux/journal_place.h"
#include "system_fixture.h"

namespace {

constexpr int RefusedExitCode = 2;

using JournalTest = SystemTest;

// Each judged job is a row: its file, how it ended, its exit code, what
// became of the file and whether it succeeded, with a run time that holds
// together; the journal is in WAL mode, readable while the tool runs.
TEST_F(JournalTest, EachJobIsARowThatSaysHowItEndedAndWhatBecameOfItsFile)
{
    const fs::path journal = root.path / "state" / "journal.db";
    fs::create_directory(journal.parent_path());
    auto running = StartWith({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(),
                              log.string(), "%~qf1"});
    WriteFile(drop / "good.txt", "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "good.txt", "exit code 0, ", ", deleted"))
        << running->Stderr();
    WriteFile(drop / "bad.txt", "exit 3");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "bad.txt", "exit code 3, ", ", kept"))
        << running->Stderr();
    // Read while the tool still runs and holds it open.
    EXPECT_EQ(Query(journal,
                    "SELECT file, end, exit_code, error, outcome, succeeded FROM jobs "
                    "ORDER BY id"),
              (std::vector<std::string>{(drop / "good.txt").string() + "|exited|0||deleted|1",
                                        (drop / "bad.txt").string() + "|exited|3||kept|0"}));
    EXPECT_EQ(Query(journal,
                    "SELECT count(*) FROM jobs WHERE duration < 0 OR ended < started "
                    "OR started < strftime('%s', 'now') - 600"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Query(journal, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    Stop(*running);
}

// A row says when the tool first read its file and when it found it ready:
// the quiet period lies between the two, the job's start after them. A file
// that takes the place (and often the inode) of one whose job removed it was
// found after that job, not when the one before it was.
TEST_F(JournalTest, ARowSaysWhenItsFileWasFoundAndWhenItSettled)
{
    const fs::path journal = root.path / "journal.db";
    auto running = StartWith({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(),
                              log.string(), "%~qf1"});
    for (const char* name : {"first.txt", "second.txt"}) {
        WriteFile(drop / name, "exit 0");
        ASSERT_TRUE(WaitForJobLine(*running, drop / name, "exit code 0, ", ", deleted"))
            << running->Stderr();
    }
    // The default quiet period is half a second; the clock's reading may
    // round by a little.
    EXPECT_EQ(Query(journal,
                    "SELECT count(*) FROM jobs WHERE found IS NULL OR settled - found < 0.45 OR "
                    "started < settled OR ended < started"),
              std::vector<std::string>{"0"})
        << Query(journal, "SELECT found, settled, started, ended FROM jobs").at(0);
    EXPECT_EQ(Query(journal,
                    "SELECT count(*) FROM jobs AS second, jobs AS first WHERE second.id > first.id "
                    "AND second.found < first.ended"),
              std::vector<std::string>{"0"});
    Stop(*running);
}

// --journal-sync=full records each job as the default does, only each commit
// waits for the disk. SQLite's synchronous setting belongs to the tool's own
// connection and the flushes leave no trace in the file, so what is checked
// from outside is that the tool took the mode (its start line lists it) and
// that the job's row is whole.
TEST_F(JournalTest, FullSyncRecordsEachJobAsTheStartLineSays)
{
    const fs::path journal = root.path / "full.journal";
    auto running = StartWith({"--journal=" + journal.string(), "--journal-sync=full", TEST_JOB,
                              "1,-1,1", drop.string(), log.string(), "%~qf1"});
    const std::string start = StampedLineWith(running->Stderr(), " started: ");
    EXPECT_NE(start.find("options --journal=" + journal.string() + " --journal-sync=full"),
              std::string::npos)
        << start;
    WriteFile(drop / "good.txt", "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "good.txt", "exit code 0, ", ", deleted"))
        << running->Stderr();
    EXPECT_EQ(Query(journal,
                    "SELECT file, end, exit_code, outcome, succeeded, attempt, pid > 0 FROM jobs"),
              std::vector<std::string>{(drop / "good.txt").string() + "|exited|0|deleted|1|1|1"});
    Stop(*running);
}

// Without --journal the journal is in the state folder, named from the drop
// folder's path: systemd's STATE_DIRECTORY first, else XDG_STATE_HOME's
// skorvel folder (made where missing); --journal=none keeps none.
TEST_F(JournalTest, WithoutAPathTheJournalIsInTheStateFolderAndNoneKeepsNone)
{
    const fs::path unitState = root.path / "unit-state";
    fs::create_directory(unitState);
    const fs::path xdg = root.path / "xdg";
    const std::string name = JournalFileName(drop.string());
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        fs::path journal;  // empty: none anywhere
    } rows[] = {
        {"under systemd", {}, {"STATE_DIRECTORY=" + unitState.string()}, unitState / name},
        {"XDG_STATE_HOME", {}, {"XDG_STATE_HOME=" + xdg.string()}, xdg / "skorvel" / name},
        {"none", {"--journal=none"}, {"XDG_STATE_HOME=" + xdg.string() + "-none"}, {}},
    };
    int run = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> arguments = row.options;
        for (const std::string& word : {std::string(TEST_JOB), std::string("1,-1,1"), drop.string(),
                                        log.string(), std::string("%~qf1")}) {
            arguments.push_back(word);
        }
        ToolOptions tool;
        tool.extraEnvironment = row.environment;
        auto running = StartWith(arguments, tool);
        const fs::path file = drop / ("file" + std::to_string(++run) + ".txt");
        WriteFile(file, "exit 0");
        ASSERT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", deleted"))
            << running->Stderr();
        Stop(*running);
        if (row.journal.empty()) {
            EXPECT_FALSE(fs::exists(xdg.string() + "-none")) << "a journal was kept";
        } else {
            EXPECT_EQ(Query(row.journal,
                            "SELECT count(*) FROM jobs WHERE file = '" + file.string() + "'"),
                      std::vector<std::string>{"1"});
        }
    }
}

// Rows of jobs that ended longer ago than --journal-keep's days are removed
// at start; the others stay.
TEST_F(JournalTest, RowsOlderThanTheDaysKeptAreRemovedAtStart)
{
    const fs::path journal = root.path / "kept.journal";
    std::string refusal;
    Journal* made = OpenJournal(journal.string(), false, refusal);
    ASSERT_NE(made, nullptr) << refusal;
    const double now = static_cast<double>(std::time(nullptr));
    constexpr double Day = 86400;
    for (const double daysAgo : {40.0, 20.0}) {
        const std::string file = "/old/" + std::to_string(static_cast<int>(daysAgo));
        const JobReport report{file.c_str(), JobEnd::Exited, 0, FileFate::Deleted, true};
        ASSERT_TRUE(RecordJobEnd(made, JournalRow{}, report, now - daysAgo * Day, 1.0, {}));
    }
    CloseJournal(made);
    const struct {
        const char* keep;
        std::vector<std::string> left;
    } rows[] = {
        {"--journal-keep=60", {"/old/40", "/old/20"}},
        {"--journal-keep=30", {"/old/20"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keep);
        auto running = StartWith({"--journal=" + journal.string(), row.keep, TEST_JOB, "1,-1,1",
                                  drop.string(), log.string(), "%~qf1"});
        EXPECT_EQ(Query(journal, "SELECT file FROM jobs ORDER BY id"), row.left);
        Stop(*running);
    }
}

// A journal that cannot serve is refused at start, in one line that names
// the file and what to do, and no job runs: a tool that kept no record
// where one was asked for would be found out only when it was needed.
TEST_F(JournalTest, AJournalThatCannotServeIsRefusedAtStartInOneLine)
{
    const fs::path garbage = root.path / "garbage.db";
    WriteFile(garbage, std::string(4096, 'x'));
    const fs::path newer = root.path / "newer.db";
    std::string refusal;
    Journal* made = OpenJournal(newer.string(), false, refusal);
    ASSERT_NE(made, nullptr) << refusal;
    CloseJournal(made);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const struct {
        fs::path journal;
        const char* says;
    } rows[] = {
        {garbage, "is not a journal"},
        {newer, "made by a newer skorvel"},
        {root.path / "no such folder" / "journal.db", "cannot be opened"},
    };
    WriteFile(drop / "waiting.txt", "exit 0");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        RunningTool tool({"--scan-at-start", "--journal=" + row.journal.string(), TEST_JOB,
                          "1,-1,1", drop.string(), log.string(), "%~qf1"},
                         root.path);
        EXPECT_EQ(tool.WaitForExit(), RefusedExitCode) << tool.Stderr();
        const std::string err = tool.Stderr();
        const std::size_t at = err.find(row.says);
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t begin =
            err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
        const std::string line = err.substr(begin, err.find('\n', at) - begin);
        EXPECT_NE(line.find(row.journal.string()), std::string::npos) << tool.Stderr();
        EXPECT_NE(line.find("--journal"), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::exists(drop / "waiting.txt"));
    EXPECT_TRUE(Records().empty());
    // The garbage is left as it was: nothing of it is lost.
    EXPECT_EQ(ReadFile(garbage), std::string(4096, 'x'));
}

}  // namespace

namespace {

// A journal made by the first version of the tool: its one table as that
// version made it, and one job's row.
constexpr char FirstJournal[] = R"(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY,
    file TEXT NOT NULL,
    started REAL NOT NULL,
    ended REAL NOT NULL,
    duration REAL NOT NULL,
    end TEXT NOT NULL,
    exit_code INTEGER,
    error INTEGER,
    outcome TEXT NOT NULL,
    succeeded INTEGER NOT NULL
);
CREATE INDEX jobs_by_file ON jobs (file);
CREATE INDEX jobs_by_end ON jobs (ended);
INSERT INTO jobs VALUES (7, '/in/old.txt', strftime('%s', 'now') - 10, strftime('%s', 'now') - 5,
                         5, 'exited', 3, NULL, 'kept', 0);
PRAGMA user_version = 1;
)";

// A journal of an older version is brought up to this one at start, its rows
// kept, and the tool goes on recording in it.
TEST_F(JournalTest, AJournalOfAnOlderVersionIsBroughtUpToDateWithItsRows)
{
    const fs::path journal = root.path / "old.journal";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, FirstJournal, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto running = StartWith({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(),
                              log.string(), "%~qf1"});
    WriteFile(drop / "new.txt", "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "new.txt", "exit code 0, ", ", deleted"))
        << running->Stderr();
    Stop(*running);
    EXPECT_EQ(Query(journal, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(JournalVersion)});
    EXPECT_EQ(Query(journal,
                    "SELECT id, file, duration, end, exit_code, outcome, succeeded, attempt, "
                    "pid IS NULL FROM jobs ORDER BY id"),
              (std::vector<std::string>{
                  "7|/in/old.txt|5.0|exited|3|kept|0|1|1",
                  "8|" + (drop / "new.txt").string() + "|" +
                      Query(journal, "SELECT duration FROM jobs WHERE id = 8").at(0) +
                      "|exited|0|deleted|1|1|0"}));
}

}  // namespace

namespace {

// One journal takes one tool: a second tool given the same journal, on
// another drop folder, is refused at start as a second tool on the same
// folder is, and the first goes on recording.
TEST_F(JournalTest, ASecondToolOnTheSameJournalIsRefused)
{
    const fs::path journal = root.path / "shared.journal";
    const fs::path other = root.path / "other";
    fs::create_directory(other);
    auto first = StartWith({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(),
                            log.string(), "%~qf1"});
    RunningTool second({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", other.string(),
                        log.string(), "%~qf1"},
                       root.path);
    EXPECT_EQ(second.WaitForExit(), RefusedExitCode) << second.Stderr();
    EXPECT_NE(second.Stderr().find(journal.string() +
                                   " is written by another skorvel already (one journal takes "
                                   "one tool)"),
              std::string::npos)
        << second.Stderr();
    WriteFile(drop / "after.txt", "exit 0");
    EXPECT_TRUE(WaitForJobLine(*first, drop / "after.txt", "exit code 0, ", ", deleted"))
        << first->Stderr();
    EXPECT_EQ(Query(journal, "SELECT count(*) FROM jobs"), std::vector<std::string>{"1"});
    Stop(*first);
}

}  // namespace

namespace {

// Files given up (failed as often as --retries allows) are not run again
// until they change, more of them than the tool's own memory holds, and
// across a restart: the journal remembers them.
TEST_F(JournalTest, FilesGivenUpStayGivenUpAcrossARestartHoweverMany)
{
    constexpr int Files = 4200;  // more than the tool's own memory of 4,096
    const fs::path journal = root.path / "failures.journal";
    const fs::path staging = root.path / "staging";
    fs::create_directory(staging);
    for (int i = 0; i < Files; ++i) {
        WriteFile(staging / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    }
    // A job as cheap as one can be, failing: the journal counts the runs.
    std::vector<std::string> arguments{"--journal=" + journal.string(),
                                       "--retries=1",
                                       "--settle=0",
                                       "/bin/false",
                                       "1,-1,1",
                                       drop.string(),
                                       "%1"};
    const auto rows = [&] { return std::stoi(Query(journal, "SELECT count(*) FROM jobs").at(0)); };
    {
        auto first = StartWith(arguments);
        for (const auto& entry : fs::directory_iterator(staging)) {
            fs::rename(entry.path(), drop / entry.path().filename());
        }
        ASSERT_TRUE(WaitUntil([&] { return rows() >= Files; }, std::chrono::minutes(18)))
            << rows() << " rows";
        Stop(*first);
    }
    ASSERT_EQ(rows(), Files);

    arguments.insert(arguments.begin(), "--scan-at-start");
    auto second = StartWith(arguments);
    // Its job line comes after the pass at start has looked at every file.
    WriteFile(drop / "zz-last.txt", "last");
    ASSERT_TRUE(WaitForJobLine(*second, drop / "zz-last.txt", "exit code 1, ", ", kept"))
        << second->Stderr();
    EXPECT_EQ(rows(), Files + 1) << "given-up files ran again";
    Stop(*second);
}

}  // namespace
