// The journal: an SQLite database of every job the tool ran on a drop
// folder, kept on the local disk beside the tool's other state. Its tables
// are an interface: an operator may read them with sqlite3 while the tool
// runs (WAL: readers never wait for the writer, nor it for them).
//
//   jobs    one row per job, written as it starts and brought up to date as
//           it ends: the file's full path and the state it was found ready
//           in (device, inode, size, modification and change time, the
//           times in nanoseconds), when the job started and ended (Unix
//           time, seconds), how long it ran, its process id, its attempt
//           (1 for the first run of this content), how it ended ("exited",
//           "unknown", "not-started", "not-run"; null while it runs), its
//           exit code (null where none was read), the last error where there
//           is no exit code, what became of the file ("running", then
//           "deleted", "gone", "kept", "runs-again", "moved"; "succeeded" for
//           a success recorded whose file is not removed yet, "interrupted"
//           for a job the tool did not see end), where it was moved, when a
//           failure runs again, whether it was given up, whether the job
//           succeeded (1 or 0), and the end of its output (its last 4096
//           bytes, as they came) where the tool reads it; null where it
//           read none, or the job wrote nothing.
//
// The schema's version is SQLite's user_version: a journal made by a newer
// tool is refused, never written in a form it does not know; one made by an
// older tool is brought up to this version in one transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

struct Journal;
struct sqlite3;

inline constexpr int JournalVersion = 2;

// Opens the journal at `path`, making it (and its schema) where there is
// none. Null, with `refusal` one line that says which file and what to do,
// when it cannot serve: it cannot be made or opened, it is not an SQLite
// database (or is damaged), a newer tool made it, or another tool writes it.
// `fullSync`: each commit is on the disk before the call returns, so that it
// survives a power cut too, not only the tool's death.
Journal* OpenJournal(const std::string& path, bool fullSync, std::string& refusal);

// Closes what OpenJournal opened (null: nothing).
void CloseJournal(Journal* journal);

// Removes the rows of jobs that ended before `before` (Unix time). False
// when that could not be written.
bool PruneJournal(Journal* journal, double before);

// The schema's version of the database `journal`, or -1 when it cannot be
// read: the file is then no database, or a damaged one.
int JournalSchemaVersion(sqlite3* journal);

// The open database, for reading what it holds (ReadQueueState).
sqlite3* JournalDatabase(Journal* journal);

// What went wrong with the journal's last call.
const char* JournalError(Journal* journal);

// Commits the writes that wait to be committed with the next one that must
// be (a running job's process id): where `any`, whatever waits, else only
// what has waited a second. Called as the tool waits, so that readers see
// them. False when the commit failed (the writes are lost).
bool CommitDeferredWrites(Journal* journal, bool any);

// A job's row: its id (0: it has none), and its attempt.
struct JournalRow {
    long long id = 0;
    long long attempt = 1;
};

// Adds the row of a job about to start on the file at `fullPath`, which the
// tool first read at `found` and found ready as `identity` at `settled` (Unix
// times). Its id is 0 when it could not be written.
JournalRow RecordJobStart(Journal* journal, const char* fullPath, const FileIdentity& identity,
                          double found, double settled);

// Records the process id of the job of `row`, started at `started`.
bool RecordJobProcess(Journal* journal, const JournalRow& row, DWORD pid, double started);

// Records the success of the job of `row`, ended at `ended`: committed before
// its file is deleted. False when it could not be written.
bool RecordJobSuccess(Journal* journal, const JournalRow& row, double ended);

// Brings the row of a judged job up to date (or adds it, where the job has
// none: it did not start, or its start could not be written), with the end
// of its output (empty: none read, and the column stays null). False when it
// could not be written (a full disk, say).
bool RecordJobEnd(Journal* journal, const JournalRow& row, const JobReport& report, double started,
                  double seconds, std::string_view outputTail);

// A job whose success was recorded while its file was not removed after it.
struct EarlierSuccess {
    long long id = 0;  // 0: there is none
    double ended = 0;
};

// The recorded success on the file at `fullPath` in this very state, if any.
EarlierSuccess FindEarlierSuccess(Journal* journal, const char* fullPath,
                                  const FileIdentity& identity);

// TRUE, with what it tells, when the last job on the file in the state
// `identity` ran and failed; `now` is Unix time.
bool FindLastFailure(Journal* journal, const FileIdentity& identity, double now,
                     RecalledFailure& failure);

// The file of the success of job `id` has been removed now.
bool RecordFinished(Journal* journal, long long id);

// A job that was running when the tool last ended: it never ended in the tool's sight.
struct InterruptedJob {
    long long id;
    std::string file;
    double started;
};

// The jobs of an earlier run that never ended, now marked interrupted.
std::vector<InterruptedJob> TakeInterruptedJobs(Journal* journal);
