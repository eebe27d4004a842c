// `skorvel status`: the drop folder's queue from its journal and the folder,
// read while a tool watches it or not, as text, as JSON, and as the list of
// failures; never a journal made where there is none.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job/file_identity.h"
#include "journal_query.h"
#include "linux/journal.h"
#include "linux/journal_place.h"
#include "system_fixture.h"

namespace {

constexpr int RefusedExitCode = 2;

struct StatusRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

// A value of a JSON text as SQLite's JSON functions read it: its type
// ("null", "integer", "real", "text", "array", "object"; "invalid" when the
// text is no JSON, empty where nothing is at the path) and its value as text.
struct JsonValue {
    std::string type;
    std::string value;
};

JsonValue JsonAt(const std::string& json, const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT json_valid(?1), json_type(?1, ?2), json_extract(?1, ?2)", -1,
                       &statement, nullptr);
    sqlite3_bind_text(statement, 1, json.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    JsonValue read{"invalid", ""};
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1) {
        const auto text = [&](int column) {
            const auto* value = sqlite3_column_text(statement, column);
            return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : "";
        };
        read = {text(1), text(2)};
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return read;
}

// The keys of the JSON object `json`, in their order.
std::vector<std::string> JsonKeys(const std::string& json)
{
    std::vector<std::string> keys;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM json_each(?1)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, json.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return keys;
}

const std::vector<std::string> StatusKeys = {"folder",
                                             "watching",
                                             "running",
                                             "waiting",
                                             "backing_off",
                                             "backing_off_files",
                                             "failed",
                                             "succeeded_last_hour",
                                             "succeeded_last_day"};

class StatusTest : public SystemTest {
   protected:
    fs::path journal = root.path / "status.journal";
    fs::path failed = root.path / "failed";
    int runs = 0;

    void SetUp() override
    {
        SystemTest::SetUp();
        fs::create_directory(failed);
    }

    // Runs `skorvel status` with `options` on the drop folder, to its end.
    StatusRun Status(const std::vector<std::string>& options, const ToolOptions& tool = {})
    {
        const fs::path output = root.path / ("status-" + std::to_string(++runs));
        fs::create_directory(output);
        std::vector<std::string> arguments{"status"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(drop.string());
        RunningTool status(arguments, output, tool);
        StatusRun run{status.WaitForExit(), {}, status.Stderr()};
        run.out = ReadFile(output / "tool-stdout.txt");
        return run;
    }

    std::unique_ptr<RunningTool> StartWithJournal(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"--journal=" + journal.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const std::string& word : {std::string(TEST_JOB), std::string("1,-1,1"), drop.string(),
                                        log.string(), std::string("%~qf1")}) {
            arguments.push_back(word);
        }
        return StartWith(arguments);
    }
};

// While one job runs and five files wait behind it, the JSON form names the
// watching tool, the job (its file, its process, its start) and the count
// of waiting files, with every key there, and counts the job that succeeded.
TEST_F(StatusTest, JsonNamesTheWatcherTheRunningJobTheWaitingFilesAndTheSuccesses)
{
    auto running = StartWithJournal({});
    WriteFile(drop / "done.txt", "exit 0");
    ASSERT_TRUE(WaitForJobLine(*running, drop / "done.txt", "exit code 0, ", ", deleted"))
        << running->Stderr();
    const fs::path release = root.path / "release";
    const fs::path held = drop / "held.txt";
    WriteFile(held, "wait-for " + release.string());
    // Its process is in the journal once it has started.
    ASSERT_TRUE(WaitUntil([&] {
        return Query(journal, "SELECT count(*) FROM jobs WHERE outcome = 'running' AND pid > 0") ==
                   std::vector<std::string>{"1"} &&
               RanWith(held);
    })) << running->Stderr();
    for (int i = 1; i <= 5; ++i) {
        WriteFile(drop / ("waits" + std::to_string(i) + ".txt"), "exit 0");
    }
    const double now = static_cast<double>(std::time(nullptr));
    const StatusRun status = Status({"--json", "--journal=" + journal.string()});
    WriteFile(release, "");

    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.err, "");
    const std::string& json = status.out;
    ASSERT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
    ASSERT_EQ(json.back(), '\n');
    EXPECT_EQ(JsonKeys(json), StatusKeys) << json;
    EXPECT_EQ(JsonAt(json, "$.folder").value, drop.string());
    EXPECT_EQ(JsonAt(json, "$.watching").value, std::to_string(running->Pid())) << json;
    EXPECT_EQ(JsonAt(json, "$.running").type, "array");
    EXPECT_EQ(JsonAt(json, "$.running[#-1].file").value, held.string()) << json;
    EXPECT_EQ(JsonAt(json, "$.running[1]").type, "") << "one job runs: " << json;
    pid_t jobPid = 0;
    for (const JobRecord& record : Records()) {
        jobPid = record.arguments.back() == held.string() ? record.pid : jobPid;
    }
    EXPECT_EQ(JsonAt(json, "$.running[0].pid").value, std::to_string(jobPid)) << json;
    EXPECT_EQ(JsonAt(json, "$.running[0].started").type, "real") << json;
    const double started = std::stod(JsonAt(json, "$.running[0].started").value);
    EXPECT_GT(started, now - 60);
    EXPECT_LE(started, now + 1);
    EXPECT_EQ(JsonAt(json, "$.waiting").value, "5") << json;
    EXPECT_EQ(JsonAt(json, "$.backing_off").value, "0") << json;
    EXPECT_EQ(JsonAt(json, "$.backing_off_files").value, "[]") << json;
    EXPECT_EQ(JsonAt(json, "$.failed").value, "[]") << json;
    EXPECT_EQ(JsonAt(json, "$.succeeded_last_hour").value, "1") << json;
    EXPECT_EQ(JsonAt(json, "$.succeeded_last_day").value, "1") << json;
    Stop(*running);
}

// A journal as jobs of an earlier tool left it, read while no tool watches:
// each file is placed by its latest row and its state now, the failed
// folder's files count while they are still there, and successes count by
// when they ended.
TEST_F(StatusTest, WithoutAToolEachFileIsPlacedByItsLatestRowAndItsStateNow)
{
    const double now = static_cast<double>(std::time(nullptr));
    std::string refusal;
    Journal* made = OpenJournal(journal.string(), false, refusal);
    ASSERT_NE(made, nullptr) << refusal;
    // Records a job on `name` (as the file is now) that started `ago` seconds
    // ago, ran a second and ended as `report` says (its path filled in).
    const auto record = [&](const std::string& name, double ago, JobReport report) {
        const std::string file = (drop / name).string();
        const JournalRow row =
            RecordJobStart(made, file.c_str(), ReadFileAt(file.c_str()), now - ago, now - ago);
        report.fullPath = file.c_str();
        return row.id != 0 && RecordJobEnd(made, row, report, now - ago, 1.0, {});
    };
    const JobReport failure{nullptr, JobEnd::Exited, 3, FileFate::Kept, false};
    JobReport backingOff = failure;
    backingOff.retryInMs = 600000;
    JobReport due = failure;
    due.retryInMs = 1000;
    JobReport givenUp = failure;
    givenUp.givenUp = true;
    const std::string movedTo = (failed / "moved.txt").string();
    JobReport moved{nullptr, JobEnd::Exited, 4, FileFate::Moved, false};
    moved.givenUp = true;
    moved.movedTo = movedTo.c_str();
    const std::string clearedTo = (failed / "cleared.txt").string();
    JobReport cleared = moved;
    cleared.movedTo = clearedTo.c_str();

    for (const char* name :
         {"new.txt", "backing.txt", "due.txt", "stuck.txt", "changed.txt", "removing.txt",
          "outlived.txt", "interrupted.txt", "moved.txt", "cleared.txt", ".hidden", "CLOSE!"}) {
        WriteFile(drop / name, name);
    }
    fs::create_directory(drop / "sub");
    WriteFile(drop / "sub" / "inside.txt", "");
    ASSERT_TRUE(record("backing.txt", 5, backingOff));
    ASSERT_TRUE(record("due.txt", 10, due));
    ASSERT_TRUE(record("stuck.txt", 30, due));
    ASSERT_TRUE(record("stuck.txt", 20, givenUp));
    ASSERT_TRUE(record("changed.txt", 20, givenUp));
    WriteFile(drop / "changed.txt", "written again");
    ASSERT_TRUE(record("moved.txt", 15, moved));
    fs::rename(drop / "moved.txt", movedTo);
    ASSERT_TRUE(record("cleared.txt", 16, cleared));
    fs::remove(drop / "cleared.txt");
    const std::string removing = (drop / "removing.txt").string();
    const JournalRow success =
        RecordJobStart(made, removing.c_str(), ReadFileAt(removing.c_str()), now - 3, now - 3);
    ASSERT_TRUE(RecordJobSuccess(made, success, now - 2));
    // A job whose process still lives (this one), and one whose has ended:
    // neither tool is there to judge them.
    const pid_t ended = fork();
    if (ended == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    for (const auto& [name, pid] :
         {std::pair{"outlived.txt", getpid()}, std::pair{"interrupted.txt", ended}}) {
        const std::string file = (drop / name).string();
        const JournalRow row =
            RecordJobStart(made, file.c_str(), ReadFileAt(file.c_str()), now - 1, now - 1);
        ASSERT_TRUE(RecordJobProcess(made, row, static_cast<DWORD>(pid), now - 1));
    }
    for (const double ago : {600.0, 7200.0, 2 * 86400.0}) {
        const std::string file = "/gone/" + std::to_string(static_cast<int>(ago));
        const JobReport deleted{file.c_str(), JobEnd::Exited, 0, FileFate::Deleted, true};
        ASSERT_TRUE(RecordJobEnd(made, JournalRow{}, deleted, now - ago, 1.0, {}));
    }
    CloseJournal(made);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.c_str(), &db), SQLITE_OK);
    const std::string tail = "first line\nbad \"page\"\n";
    const std::string setTail = "UPDATE jobs SET output_tail = '" + std::string(tail) +
                                "' WHERE given_up = 1 AND file LIKE '%/stuck.txt'";
    ASSERT_EQ(sqlite3_exec(db, setTail.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const StatusRun status = Status({"--journal=" + journal.string(), "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const std::string& json = status.out;
    EXPECT_EQ(JsonKeys(json), StatusKeys) << json;
    EXPECT_EQ(JsonAt(json, "$.watching").type, "null") << json;
    EXPECT_EQ(JsonAt(json, "$.running[0].file").value, (drop / "outlived.txt").string()) << json;
    EXPECT_EQ(JsonAt(json, "$.running[0].pid").value, std::to_string(getpid())) << json;
    EXPECT_EQ(std::stod(JsonAt(json, "$.running[0].started").value), now - 1) << json;
    EXPECT_EQ(JsonAt(json, "$.running[1]").type, "") << "the ended job runs no more: " << json;
    EXPECT_EQ(JsonAt(json, "$.waiting").value, "4") << "new, due, changed, interrupted: " << json;
    EXPECT_EQ(JsonAt(json, "$.backing_off").value, "1") << json;
    EXPECT_EQ(JsonAt(json, "$.backing_off_files[0].file").value, (drop / "backing.txt").string());
    // Ended at now - 4, to run again 600 s later.
    EXPECT_EQ(std::stod(JsonAt(json, "$.backing_off_files[0].retry_at").value), now + 596) << json;
    EXPECT_EQ(JsonAt(json, "$.backing_off_files[0].attempts").value, "1") << json;
    // The latest first: the moved file ended after the one given up.
    const struct {
        const char* path;
        std::string value;
    } failures[] = {
        {"$.failed[0].file", (drop / "moved.txt").string()},
        {"$.failed[0].exit_code", "4"},
        {"$.failed[0].attempts", "1"},
        {"$.failed[0].moved_to", movedTo},
        {"$.failed[1].file", (drop / "stuck.txt").string()},
        {"$.failed[1].exit_code", "3"},
        {"$.failed[1].attempts", "2"},
        {"$.failed[1].output_tail", tail},
        {"$.failed[2]", ""},
    };
    for (const auto& expected : failures) {
        EXPECT_EQ(JsonAt(json, expected.path).value, expected.value)
            << expected.path << " in " << json;
    }
    for (const char* path :
         {"$.failed[0].output_tail", "$.failed[1].moved_to", "$.failed[1].error"}) {
        EXPECT_EQ(JsonAt(json, path).type, "null") << path << " in " << json;
    }
    EXPECT_EQ(JsonAt(json, "$.succeeded_last_hour").value, "2") << json;
    EXPECT_EQ(JsonAt(json, "$.succeeded_last_day").value, "3") << json;

    const StatusRun text = Status({"--journal=" + journal.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find(drop.string() + ": not watched: no skorvel runs on it\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nwaiting: 4 (changed.txt, due.txt, interrupted.txt, new.txt)\n"),
              std::string::npos)
        << text.out;
    const StatusRun failedList = Status({"--failed", "--journal=" + journal.string()});
    ASSERT_EQ(failedList.exitCode, 0) << failedList.err;
    EXPECT_NE(failedList.out.find("given up: it stays until it changes, at "), std::string::npos)
        << failedList.out;
    EXPECT_NE(failedList.out.find("\n    last output: bad \"page\"\n"), std::string::npos)
        << failedList.out;
}

// A file given up after --retries failures stays, and one moved by
// --failed-dir is in the failed folder: the text form counts and names both
// under the tool that watches, and --failed tells how each ended, how often
// it ran and where it is.
TEST_F(StatusTest, TextAndFailedListTellTheGivenUpAndTheMovedFile)
{
    const fs::path stuck = drop / "stuck.txt";
    {
        auto running = StartWithJournal({"--retries=2"});
        WriteFile(stuck, "exit 3");
        ASSERT_TRUE(WaitUntil([&] {
            return Query(journal, "SELECT count(*) FROM jobs WHERE given_up = 1") ==
                   std::vector<std::string>{"1"};
        })) << running->Stderr();
        Stop(*running);
    }
    // Left out of the next tool's passes: it would not know it was given up.
    auto running = StartWithJournal({"--failed-dir=" + failed.string(), "--exclude=stuck.txt"});
    const fs::path moved = drop / "moved.txt";
    WriteFile(moved, "exit 4");
    ASSERT_TRUE(WaitForJobLine(*running, moved, "exit code 4, ", ", moved to the failed folder"))
        << running->Stderr();

    const StatusRun text = Status({"--journal=" + journal.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, drop.string() + ": watched by skorvel process " +
                            std::to_string(running->Pid()) +
                            "\n"
                            "running: 0\n"
                            "waiting: 0\n"
                            "backing off: 0\n"
                            "failed: 2 (skorvel status --failed tells why)\n"
                            "  " +
                            moved.string() +
                            "  exit code 4, 1 attempt\n"
                            "  " +
                            stuck.string() +
                            "  exit code 3, 2 attempts\n"
                            "succeeded: 0 in the last hour, 0 in the last day\n");

    const StatusRun list = Status({"--failed", "--journal=" + journal.string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}";
    const std::regex expected(moved.string() + ": exit code 4, 1 attempt, moved to " +
                              (failed / "moved.txt").string() + ", at " + stamp + "\n" +
                              stuck.string() +
                              ": exit code 3, 2 attempts, given up: it stays until it changes, "
                              "at " +
                              stamp + "\n");
    EXPECT_TRUE(std::regex_match(list.out, expected)) << list.out;
    Stop(*running);
}

// A journal that is not there is never made: status ends with 2 and one
// line that names the missing file and why, where --journal names it and
// where the state folder would hold it (the folder is not made either).
TEST_F(StatusTest, AMissingJournalIsRefusedInOneLineAndNoneIsMade)
{
    const fs::path xdg = root.path / "xdg";
    const struct {
        const char* what;
        std::vector<std::string> options;
        fs::path missing;
    } rows[] = {
        {"--journal",
         {"--journal=" + (root.path / "none.journal").string()},
         root.path / "none.journal"},
        {"the state folder", {}, xdg / "skorvel" / JournalFileName(drop.string())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ToolOptions tool;
        tool.extraEnvironment = {"XDG_STATE_HOME=" + xdg.string(), "STATE_DIRECTORY="};
        const StatusRun status = Status(row.options, tool);
        EXPECT_EQ(status.exitCode, RefusedExitCode);
        EXPECT_EQ(status.out, "");
        EXPECT_EQ(status.err, "skorvel status: the journal " + row.missing.string() +
                                  " is missing: no skorvel has run on " + drop.string() +
                                  " with a journal yet, or give --journal=PATH\n");
        EXPECT_FALSE(fs::exists(row.missing));
    }
    EXPECT_FALSE(fs::exists(xdg));
}

}  // namespace
