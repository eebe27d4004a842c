#include "linux/journal.h"

#include <sqlite3.h>

#include <string>

#include "linux/job_words.h"
#include "unix/notice_text.h"

// The open journal, with its one statement of the job path prepared once.
struct Journal {
    sqlite3* db;
    sqlite3_stmt* insert;
};

namespace {

constexpr char Schema[] = R"(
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
)";

constexpr char InsertJob[] =
    "INSERT INTO jobs (file, started, ended, duration, end, exit_code, error, outcome, "
    "succeeded) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Runs statements that return no rows; false on the first that fails.
bool Execute(sqlite3* journal, const char* statements)
{
    return sqlite3_exec(journal, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The schema's version, or -1 when it cannot be read: the file is then no
// database, or a damaged one.
int ReadVersion(sqlite3* journal)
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

std::string Named(const std::string& path)
{
    return "skorvel: the journal " + EscapeNoticeCaption(path);
}

// Makes the schema of a new journal, or checks the version of an old one:
// an empty string when it may be used, else the refusal.
std::string PrepareSchema(sqlite3* journal, const std::string& path)
{
    const int version = ReadVersion(journal);
    if (version < 0) {
        return Named(path) + " is not a journal (" + sqlite3_errmsg(journal) +
               "): move it away (a new one is then made) or give --journal another file";
    }
    if (version > JournalVersion) {
        return Named(path) + " was made by a newer skorvel (schema " + std::to_string(version) +
               "): run that version, or give --journal another file";
    }
    if (version == 0 && !Execute(journal, "BEGIN IMMEDIATE")) {
        return Named(path) + " cannot be written: " + sqlite3_errmsg(journal);
    }
    if (version == 0) {
        // One transaction: a tool killed half-way leaves no half schema.
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(JournalVersion);
        const bool made = Execute(journal, Schema) && Execute(journal, setVersion.c_str()) &&
                          Execute(journal, "COMMIT");
        if (!made) {
            const std::string reason = sqlite3_errmsg(journal);
            Execute(journal, "ROLLBACK");
            return Named(path) + " cannot be made: " + reason;
        }
    }
    return {};
}

}  // namespace

Journal* OpenJournal(const std::string& path, std::string& refusal)
{
    sqlite3* journal = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &journal, flags, nullptr) != SQLITE_OK) {
        refusal = Named(path) + " cannot be opened: " +
                  (journal != nullptr ? sqlite3_errmsg(journal) : "out of memory") +
                  ": make its folder writable for the tool's user, or give --journal another file";
        sqlite3_close(journal);
        return nullptr;
    }
    // A busy reader never makes a write fail at once: it waits a moment.
    sqlite3_busy_timeout(journal, 2000);
    refusal = PrepareSchema(journal, path);
    // WAL, so that readers never block the tool; NORMAL: a commit survives
    // the tool's death, if not a power cut.
    // The read at the end opens the log and its index now, once, so that the
    // first job's row opens no file of its own.
    if (refusal.empty() && !Execute(journal,
                                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                    "SELECT count(*) FROM jobs WHERE id = 0")) {
        refusal = Named(path) + " cannot be written: " + sqlite3_errmsg(journal);
    }
    sqlite3_stmt* insert = nullptr;
    if (refusal.empty() && sqlite3_prepare_v3(journal, InsertJob, -1, SQLITE_PREPARE_PERSISTENT,
                                              &insert, nullptr) != SQLITE_OK) {
        refusal = Named(path) + " cannot be read: " + sqlite3_errmsg(journal);
    }
    if (!refusal.empty()) {
        sqlite3_finalize(insert);
        sqlite3_close(journal);
        return nullptr;
    }
    return new Journal{journal, insert};
}

void CloseJournal(Journal* journal)
{
    if (journal != nullptr) {
        sqlite3_finalize(journal->insert);
        sqlite3_close(journal->db);
        delete journal;
    }
}

bool PruneJournal(Journal* journal, double before)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(journal->db, "DELETE FROM jobs WHERE ended < ?", -1, &statement,
                           nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_bind_double(statement, 1, before);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}

const char* JournalError(Journal* journal)
{
    return sqlite3_errmsg(journal->db);
}

bool RecordJob(Journal* journal, const JobReport& report, double started, double seconds)
{
    sqlite3_stmt* statement = journal->insert;
    const bool exited = report.end == JobEnd::Exited;
    // Bound without a copy: the statement is reset before the report goes.
    sqlite3_bind_text(statement, 1, report.fullPath, -1, SQLITE_STATIC);
    sqlite3_bind_double(statement, 2, started);
    sqlite3_bind_double(statement, 3, started + seconds);
    sqlite3_bind_double(statement, 4, seconds);
    sqlite3_bind_text(statement, 5, EndWord(report.end), -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement, exited ? 6 : 7, report.code);
    sqlite3_bind_text(statement, 8, FateWord(report.fate), -1, SQLITE_STATIC);
    sqlite3_bind_int(statement, 9, report.succeeded ? 1 : 0);
    const bool written = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return written;
}
