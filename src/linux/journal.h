// The journal: an SQLite database of every job the tool ran on a drop
// folder, kept on the local disk beside the tool's other state. Its tables
// are an interface: an operator may read them with sqlite3 while the tool
// runs (WAL: readers never wait for the writer, nor it for them).
//
//   jobs    one row per job: the file's full path, when the job started and
//           ended (Unix time, seconds), how long it ran, how it ended
//           ("exited", "unknown", "not-started", "not-run"), its exit code
//           (null where none was read), the last error where there is no exit
//           code, what became of the file ("deleted", "gone", "kept",
//           "runs-again", "moved") and whether the job succeeded (1 or 0).
//
// The schema's version is SQLite's user_version: a journal made by a newer
// tool is refused, never written in a form it does not know.
#pragma once

#include <string>

#include "platform/platform.h"

struct Journal;

inline constexpr int JournalVersion = 1;

// Opens the journal at `path`, making it (and its schema) where there is
// none. Null, with `refusal` one line that says which file and what to do,
// when it cannot serve: it cannot be made or opened, it is not an SQLite
// database (or is damaged), or a newer tool made it.
Journal* OpenJournal(const std::string& path, std::string& refusal);

// Closes what OpenJournal opened (null: nothing).
void CloseJournal(Journal* journal);

// Removes the rows of jobs that ended before `before` (Unix time). False
// when that could not be written.
bool PruneJournal(Journal* journal, double before);

// What went wrong with the journal's last call.
const char* JournalError(Journal* journal);

// Adds the row of one judged job, started at `started` (Unix time) and run
// for `seconds`. False when it could not be written (a full disk, say).
bool RecordJob(Journal* journal, const JobReport& report, double started, double seconds);
