#include "linux/journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "linux/job_words.h"
#include "unix/notice_text.h"

namespace {

// The statements a job's rows need, prepared once when the journal opens.
enum Statement : std::size_t {
    CountAttempts,
    InsertStart,
    UpdateProcess,
    UpdateSuccess,
    UpdateEnd,
    InsertEnded,
    FindSuccess,
    FindFailure,
    MarkFinished,
    StatementCount
};

}  // namespace

// The open journal: the database, its prepared statements, and the lock that
// keeps any other tool from writing it.
//
// A job's process id need not be on disk before the tool acts on anything:
// it waits in an open transaction, and is committed with the next write
// that must be (the job's success or end, the next job's row), or within a
// second (CommitDeferredWrites), whichever comes first. A job then takes one
// commit less, each a write of the log and a round of locks; a tool killed
// meanwhile leaves the job's row without its process id, and the job is
// told interrupted all the same.
struct Journal {
    sqlite3* db;
    std::array<sqlite3_stmt*, StatementCount> statements;
    int lockFd;
    bool deferring = false;  // a transaction is open with writes not committed yet
    std::chrono::steady_clock::time_point deferredSince{};
};

namespace {

constexpr char Schema[] = R"(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY,
    file TEXT NOT NULL,
    device INTEGER,
    inode INTEGER,
    size INTEGER,
    modified INTEGER,
    changed INTEGER,
    found REAL,
    settled REAL,
    started REAL NOT NULL,
    ended REAL,
    duration REAL,
    pid INTEGER,
    attempt INTEGER NOT NULL DEFAULT 1,
    end TEXT,
    exit_code INTEGER,
    error INTEGER,
    outcome TEXT NOT NULL,
    moved_to TEXT,
    retry_at REAL,
    given_up INTEGER NOT NULL DEFAULT 0,
    succeeded INTEGER NOT NULL,
    output_tail TEXT
);
)";

constexpr char Indexes[] = R"(
CREATE INDEX jobs_by_file ON jobs (file);
CREATE INDEX jobs_by_end ON jobs (ended);
CREATE INDEX jobs_by_inode ON jobs (inode);
CREATE INDEX jobs_by_outcome ON jobs (outcome);
CREATE INDEX jobs_by_moved_to ON jobs (moved_to) WHERE moved_to IS NOT NULL;
)";

// From the first schema, whose rows were written only once a job had ended.
constexpr char FromVersion1[] = R"(
ALTER TABLE jobs RENAME TO jobs_version_1;
)";
constexpr char CopyVersion1[] = R"(
INSERT INTO jobs (id, file, started, ended, duration, end, exit_code, error, outcome, succeeded)
    SELECT id, file, started, ended, duration, end, exit_code, error, outcome, succeeded
    FROM jobs_version_1;
DROP TABLE jobs_version_1;
)";

constexpr std::array<const char*, StatementCount> StatementTexts{
    // The same content: the same file in the same state.
    "SELECT count(*) FROM jobs WHERE device = ? AND inode = ? AND size = ? AND modified = ? AND "
    "changed = ?",
    // Until the job has started, its start is when it was found ready.
    "INSERT INTO jobs (file, device, inode, size, modified, changed, found, settled, started, "
    "attempt, outcome, succeeded) VALUES (?, ?, ?, ?, ?, ?, ?, ?8, ?8, ?9, 'running', 0)",
    "UPDATE jobs SET pid = ?, started = ? WHERE id = ?",
    "UPDATE jobs SET ended = ?1, duration = ?1 - started, succeeded = 1, "
    "outcome = 'succeeded' WHERE id = ?2",
    "UPDATE jobs SET ended = ?, duration = ?, end = ?, exit_code = ?, error = ?, outcome = ?, "
    "moved_to = ?, retry_at = ?, given_up = ?, succeeded = ?, output_tail = ? WHERE id = ?",
    "INSERT INTO jobs (ended, duration, end, exit_code, error, outcome, moved_to, retry_at, "
    "given_up, succeeded, output_tail, file, started) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    // A success recorded, and its file not removed after it: the row still
    // says so ("succeeded"), or says the file was kept (its removal refused).
    "SELECT id, ended FROM jobs WHERE succeeded = 1 AND outcome IN ('succeeded', 'kept') AND "
    "file = ? AND device = ? AND inode = ? AND size = ? AND modified = ? AND changed = ? "
    "ORDER BY id DESC LIMIT 1",
    // The last job on this content, whatever became of it.
    "SELECT succeeded, end, ended, retry_at, given_up, attempt FROM jobs WHERE device = ? AND "
    "inode = ? AND size = ? AND modified = ? AND changed = ? ORDER BY id DESC LIMIT 1",
    "UPDATE jobs SET outcome = 'deleted' WHERE id = ?",
};

// Runs statements that return no rows; false on the first that fails.
bool Execute(sqlite3* journal, const char* statements)
{
    return sqlite3_exec(journal, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

int JournalSchemaVersion(sqlite3* journal)
{
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(journal, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return version;
}

namespace {

std::string Named(const std::string& path)
{
    return "skorvel: the journal " + EscapeNoticeCaption(path);
}

// Makes the schema of a new journal (`version` 0), or brings an older one up
// to this version, in one transaction: a tool killed half-way leaves the
// journal as it was.
bool MakeOrMigrate(sqlite3* journal, int version)
{
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(JournalVersion);
    if (version == 0) {
        return Execute(journal, Schema) && Execute(journal, Indexes) &&
               Execute(journal, setVersion.c_str());
    }
    return Execute(journal, FromVersion1) && Execute(journal, Schema) &&
           Execute(journal, CopyVersion1) && Execute(journal, Indexes) &&
           Execute(journal, setVersion.c_str());
}

// Makes the schema of a new journal, or checks and migrates an old one: an
// empty string when it may be used, else the refusal.
std::string PrepareSchema(sqlite3* journal, const std::string& path)
{
    const int version = JournalSchemaVersion(journal);
    if (version < 0) {
        return Named(path) + " is not a journal (" + sqlite3_errmsg(journal) +
               "): move it away (a new one is then made) or give --journal another file";
    }
    if (version > JournalVersion) {
        return Named(path) + " was made by a newer skorvel (schema " + std::to_string(version) +
               "): run that version, or give --journal another file";
    }
    if (version == JournalVersion) {
        return {};
    }
    if (!Execute(journal, "BEGIN IMMEDIATE")) {
        return Named(path) + " cannot be written: " + sqlite3_errmsg(journal);
    }
    if (!MakeOrMigrate(journal, version) || !Execute(journal, "COMMIT")) {
        const std::string reason = sqlite3_errmsg(journal);
        Execute(journal, "ROLLBACK");
        return Named(path) +
               (version == 0 ? " cannot be made: " : " cannot be brought up to date: ") + reason;
    }
    return {};
}

// Takes the journal for this tool alone: a lock on a file beside it, held as
// long as the tool runs (and let go by the kernel however it ends). -1, with
// the refusal, when another tool holds it or it cannot be taken.
int LockJournal(const std::string& path, std::string& refusal)
{
    const std::string lockPath = path + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        refusal = Named(path) + " cannot be opened: its lock " + EscapeNoticeCaption(lockPath) +
                  ": " + std::strerror(errno) +
                  ": make its folder writable for the tool's user, or give --journal another file";
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        refusal = Named(path) +
                  " is written by another skorvel already (one journal takes one tool): stop "
                  "that one, or give this one --journal another file";
        close(fd);
        return -1;
    }
    return fd;
}

// WAL, so that readers never block the tool; NORMAL: a commit survives the
// tool's death, FULL also a power cut. The read at the end opens the log and
// its index now, once, so that the first job's row opens no file of its own.
bool Tune(sqlite3* journal, bool fullSync)
{
    return Execute(journal, fullSync ? "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                                       "SELECT count(*) FROM jobs WHERE id = 0"
                                     : "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                       "SELECT count(*) FROM jobs WHERE id = 0");
}

bool Prepare(sqlite3* journal, std::array<sqlite3_stmt*, StatementCount>& statements)
{
    for (std::size_t i = 0; i < StatementCount; ++i) {
        if (sqlite3_prepare_v3(journal, StatementTexts[i], -1, SQLITE_PREPARE_PERSISTENT,
                               &statements[i], nullptr) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

void Finalize(std::array<sqlite3_stmt*, StatementCount>& statements)
{
    for (sqlite3_stmt*& statement : statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

// Runs a statement that returns no rows, and makes it ready for its next use.
bool Run(sqlite3_stmt* statement)
{
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
}

// Runs the write `statement` in the transaction of deferred writes, opening
// it where none is open.
bool RunDeferred(Journal* journal, sqlite3_stmt* statement)
{
    if (!journal->deferring) {
        if (!Execute(journal->db, "BEGIN")) {
            return false;
        }
        journal->deferring = true;
        journal->deferredSince = std::chrono::steady_clock::now();
    }
    const bool done = Run(statement);
    // Some failures (a full disk) roll the whole transaction back.
    journal->deferring = sqlite3_get_autocommit(journal->db) == 0;
    return done;
}

// Commits the deferred writes, if any; a commit that fails takes them back,
// so that the next write starts clean.
bool CommitDeferred(Journal* journal)
{
    if (!journal->deferring) {
        return true;
    }
    journal->deferring = false;
    if (Execute(journal->db, "COMMIT")) {
        return true;
    }
    Execute(journal->db, "ROLLBACK");
    return false;
}

// Runs the write `statement` and commits it at once, with whatever was
// deferred: on disk (as far as the sync setting takes it) when this returns
// true.
bool RunCommitted(Journal* journal, sqlite3_stmt* statement)
{
    const bool done = Run(statement);
    // What was deferred goes even where this write failed.
    const bool committed = CommitDeferred(journal);
    return done && committed;
}

// Binds the file's state from column `first` on: device, inode, size,
// modified, changed; nulls where it is not known.
void BindIdentity(sqlite3_stmt* statement, int first, const FileIdentity& identity)
{
    if (!identity.known) {
        return;  // cleared bindings are null
    }
    sqlite3_bind_int64(statement, first, identity.volume);
    sqlite3_bind_int64(statement, first + 1, static_cast<sqlite3_int64>(identity.index));
    sqlite3_bind_int64(statement, first + 2, static_cast<sqlite3_int64>(identity.size));
    sqlite3_bind_int64(statement, first + 3, static_cast<sqlite3_int64>(identity.lastWrite));
    sqlite3_bind_int64(statement, first + 4, static_cast<sqlite3_int64>(identity.changeTime));
}

// The attempt that a job on this content is: one more than the jobs that ran
// on it before.
long long NextAttempt(Journal* journal, const FileIdentity& identity)
{
    if (!identity.known) {
        return 1;
    }
    sqlite3_stmt* statement = journal->statements[CountAttempts];
    BindIdentity(statement, 1, identity);
    long long before = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        before = sqlite3_column_int64(statement, 0);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return before + 1;
}

// Binds what a judged job's report says, from column `first` on: ended,
// duration, end, exit code, error, outcome, moved to, retry at, given up,
// succeeded, and the end of its output (null where there is none).
void BindEnd(sqlite3_stmt* statement, const JobReport& report, double started, double seconds,
             std::string_view outputTail)
{
    const double ended = started + seconds;
    sqlite3_bind_double(statement, 1, ended);
    sqlite3_bind_double(statement, 2, seconds);
    sqlite3_bind_text(statement, 3, EndWord(report.end), -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement, report.end == JobEnd::Exited ? 4 : 5, report.code);
    sqlite3_bind_text(statement, 6, FateWord(report.fate), -1, SQLITE_STATIC);
    if (report.movedTo != nullptr) {
        sqlite3_bind_text(statement, 7, report.movedTo, -1, SQLITE_STATIC);
    }
    if (!report.succeeded && !report.givenUp && report.retryInMs > 0) {
        sqlite3_bind_double(statement, 8, ended + report.retryInMs / 1000.0);
    }
    sqlite3_bind_int(statement, 9, report.givenUp ? 1 : 0);
    sqlite3_bind_int(statement, 10, report.succeeded ? 1 : 0);
    if (!outputTail.empty()) {
        // Bound with its length: the job's bytes as they came, a zero byte too.
        sqlite3_bind_text(statement, 11, outputTail.data(), static_cast<int>(outputTail.size()),
                          SQLITE_STATIC);
    }
}

}  // namespace

Journal* OpenJournal(const std::string& path, bool fullSync, std::string& refusal)
{
    const int lockFd = LockJournal(path, refusal);
    if (lockFd < 0) {
        return nullptr;
    }
    sqlite3* journal = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &journal, flags, nullptr) != SQLITE_OK) {
        refusal = Named(path) + " cannot be opened: " +
                  (journal != nullptr ? sqlite3_errmsg(journal) : "out of memory") +
                  ": make its folder writable for the tool's user, or give --journal another file";
        sqlite3_close(journal);
        close(lockFd);
        return nullptr;
    }
    // A busy reader never makes a write fail at once: it waits a moment.
    sqlite3_busy_timeout(journal, 2000);
    refusal = PrepareSchema(journal, path);
    if (refusal.empty() && !Tune(journal, fullSync)) {
        refusal = Named(path) + " cannot be written: " + sqlite3_errmsg(journal);
    }
    std::array<sqlite3_stmt*, StatementCount> statements{};
    if (refusal.empty() && !Prepare(journal, statements)) {
        refusal = Named(path) + " cannot be read: " + sqlite3_errmsg(journal);
    }
    if (!refusal.empty()) {
        Finalize(statements);
        sqlite3_close(journal);
        close(lockFd);
        return nullptr;
    }
    return new Journal{journal, statements, lockFd};
}

void CloseJournal(Journal* journal)
{
    if (journal != nullptr) {
        CommitDeferred(journal);
        Finalize(journal->statements);
        sqlite3_close(journal->db);
        close(journal->lockFd);
        delete journal;
    }
}

bool PruneJournal(Journal* journal, double before)
{
    sqlite3_stmt* statement = nullptr;
    // A job still running, or a success whose file is still to be removed,
    // is kept whatever its age.
    if (sqlite3_prepare_v2(journal->db,
                           "DELETE FROM jobs WHERE coalesce(ended, started) < ? AND outcome <> "
                           "'running' AND NOT (succeeded = 1 AND outcome IN ('succeeded', 'kept'))",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_bind_double(statement, 1, before);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return CommitDeferred(journal) && done;
}

bool CommitDeferredWrites(Journal* journal, bool any)
{
    constexpr auto LongestDeferral = std::chrono::seconds(1);
    if (!journal->deferring ||
        (!any && std::chrono::steady_clock::now() - journal->deferredSince < LongestDeferral)) {
        return true;
    }
    return CommitDeferred(journal);
}

sqlite3* JournalDatabase(Journal* journal)
{
    return journal->db;
}

const char* JournalError(Journal* journal)
{
    return sqlite3_errmsg(journal->db);
}

JournalRow RecordJobStart(Journal* journal, const char* fullPath, const FileIdentity& identity,
                          double found, double settled)
{
    JournalRow row;
    row.attempt = NextAttempt(journal, identity);
    sqlite3_stmt* statement = journal->statements[InsertStart];
    // Bound without a copy: the statement is reset before the path goes.
    sqlite3_bind_text(statement, 1, fullPath, -1, SQLITE_STATIC);
    BindIdentity(statement, 2, identity);
    sqlite3_bind_double(statement, 7, found);
    sqlite3_bind_double(statement, 8, settled);
    sqlite3_bind_int64(statement, 9, row.attempt);
    if (RunCommitted(journal, statement)) {
        row.id = sqlite3_last_insert_rowid(journal->db);
    }
    return row;
}

bool RecordJobProcess(Journal* journal, const JournalRow& row, DWORD pid, double started)
{
    sqlite3_stmt* statement = journal->statements[UpdateProcess];
    sqlite3_bind_int64(statement, 1, pid);
    sqlite3_bind_double(statement, 2, started);
    sqlite3_bind_int64(statement, 3, row.id);
    return RunDeferred(journal, statement);
}

bool RecordJobSuccess(Journal* journal, const JournalRow& row, double ended)
{
    sqlite3_stmt* statement = journal->statements[UpdateSuccess];
    sqlite3_bind_double(statement, 1, ended);
    sqlite3_bind_int64(statement, 2, row.id);
    const bool changed = Run(statement) && sqlite3_changes(journal->db) == 1;
    const bool committed = CommitDeferred(journal);
    return changed && committed;
}

bool RecordJobEnd(Journal* journal, const JournalRow& row, const JobReport& report, double started,
                  double seconds, std::string_view outputTail)
{
    if (row.id != 0) {
        sqlite3_stmt* statement = journal->statements[UpdateEnd];
        BindEnd(statement, report, started, seconds, outputTail);
        sqlite3_bind_int64(statement, 12, row.id);
        return RunCommitted(journal, statement);
    }
    sqlite3_stmt* statement = journal->statements[InsertEnded];
    BindEnd(statement, report, started, seconds, outputTail);
    sqlite3_bind_text(statement, 12, report.fullPath, -1, SQLITE_STATIC);
    sqlite3_bind_double(statement, 13, started);
    return RunCommitted(journal, statement);
}

EarlierSuccess FindEarlierSuccess(Journal* journal, const char* fullPath,
                                  const FileIdentity& identity)
{
    EarlierSuccess found;
    if (!identity.known) {
        return found;
    }
    sqlite3_stmt* statement = journal->statements[FindSuccess];
    sqlite3_bind_text(statement, 1, fullPath, -1, SQLITE_STATIC);
    BindIdentity(statement, 2, identity);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        found.id = sqlite3_column_int64(statement, 0);
        found.ended = sqlite3_column_double(statement, 1);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
}

namespace {

// Seconds as whole milliseconds, within what a DWORD holds.
DWORD Milliseconds(double seconds)
{
    constexpr double Most = 4294967295.0;
    const double ms = seconds * 1000.0;
    return ms <= 0 ? 0 : static_cast<DWORD>(ms < Most ? ms : Most);
}

}  // namespace

bool FindLastFailure(Journal* journal, const FileIdentity& identity, double now,
                     RecalledFailure& failure)
{
    if (!identity.known) {
        return false;
    }
    sqlite3_stmt* statement = journal->statements[FindFailure];
    BindIdentity(statement, 1, identity);
    bool found = false;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 0 &&
        sqlite3_column_type(statement, 2) != SQLITE_NULL) {
        // Only a job that ran and failed: one not started says nothing of
        // the content.
        const auto* end = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const std::string_view word = end != nullptr ? end : "";
        const double ended = sqlite3_column_double(statement, 2);
        if (word == "exited" || word == "unknown") {
            found = true;
            failure.failures = static_cast<DWORD>(sqlite3_column_int64(statement, 5));
            failure.sinceMs = Milliseconds(now - ended);
            failure.backOffMs = sqlite3_column_type(statement, 3) == SQLITE_NULL
                                    ? 0
                                    : Milliseconds(sqlite3_column_double(statement, 3) - ended);
            failure.givenUp = sqlite3_column_int(statement, 4) != 0 ? TRUE : FALSE;
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
}

bool RecordFinished(Journal* journal, long long id)
{
    sqlite3_stmt* statement = journal->statements[MarkFinished];
    sqlite3_bind_int64(statement, 1, id);
    return RunCommitted(journal, statement);
}

std::vector<InterruptedJob> TakeInterruptedJobs(Journal* journal)
{
    std::vector<InterruptedJob> interrupted;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(journal->db,
                           "SELECT id, file, started FROM jobs WHERE outcome = 'running' "
                           "ORDER BY id",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return interrupted;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* file = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        interrupted.push_back(InterruptedJob{sqlite3_column_int64(statement, 0),
                                             file != nullptr ? file : "",
                                             sqlite3_column_double(statement, 2)});
    }
    sqlite3_finalize(statement);
    Execute(journal->db, "UPDATE jobs SET outcome = 'interrupted' WHERE outcome = 'running'");
    return interrupted;
}
