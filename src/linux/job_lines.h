// The line that the Linux tool writes to standard error for each job, so
// that a successful job leaves a trace too, and a log reader sees at a
// glance what ran, how it ended and what became of the file:
//
//   2026-03-01T14:05:09+01:00 /in/a.txt: exit code 0, 0.412 s, deleted
//   2026-03-01T14:05:10+01:00 /in/b.txt: exit code 3, 0.020 s, kept
//   2026-03-01T14:05:12+01:00 /in/c.txt: exit code unknown: it was ended by
//       signal 9 (SIGKILL), 1.503 s, kept                (one line, cut here)
//   2026-03-01T14:05:13+01:00 /in/d.txt: not started: No such file or directory, kept
//
// The time is local, with its offset, when the job was judged.
#pragma once

#include <ctime>
#include <string>

#include "platform/platform.h"

struct Journal;

// Whether the tool writes its own lines: the line per job, the line for a
// file held long and the watching line (off under --quiet, and until the
// entry turns them on, so that tests calling the layer directly write none).
// Either way the reports note when each job starts and count the jobs.
void WriteToolLines(bool write);
bool ToolLinesWanted();

// Where each judged job is also recorded (OpenJournal); null: nowhere. The
// rows of jobs that ended more than `keepDays` ago are removed now and then
// once an hour.
void KeepJournal(Journal* journal, unsigned keepDays);

// The metrics file at `metricsPath` (empty: none), written now and then at
// most every 5 s while something changed, and the service manager's status
// line, told at most once a second: both of the drop folder `folder`.
void KeepMetrics(const std::string& folder, const std::string& metricsPath);
// Writes the metrics file a last time, saying that the tool is down.
void EndMetrics();

// The line, with its line feed, for a file that has waited HeldLongMs for
// another process to let it go (once per file and wait):
//
//   2026-03-01T14:05:09+01:00 /in/big.iso: held open by another process for
//       5 s; it runs once it is let go and has settled  (one line, cut here)
std::string FormatHeldLine(const char* fullPath, std::time_t now);

// The jobs judged since the start: started, of which succeeded (exit code
// outside the failure range) with their file gone (deleted by the tool, or
// moved away by the job itself), failed, and succeeded with their file still
// there: kept (it changed again after its one more run, could not be told
// unchanged, or could not be deleted) or to run once more (it changed while
// the job ran). A queue whose successes leave their files is no success.
struct JobCounts {
    unsigned long ran;
    unsigned long succeeded;
    unsigned long failed;
    unsigned long succeededButKept;
    unsigned long succeededButRunAgain;
};
JobCounts CountedJobs();

// The words of the line after the file's name: "exit code 0, 0.412 s, deleted".
std::string JobLineWords(const JobReport& report, double seconds);

// The line for `report`, without its line feed: `now` is when it was judged,
// `seconds` how long the job ran. Control bytes of the path are escaped.
std::string FormatJobLine(const JobReport& report, std::time_t now, double seconds);
