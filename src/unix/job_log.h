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

#include "startup/job_log.h"

// The log that writes those lines (none with `lines` false, as under
// --quiet); either way it notes the file of the job that runs.
JobLog StandardErrorJobLog(bool lines);

// The full path of the file whose job runs or ran last; empty before the first.
const char* RunningJobFile();

// The line for `report`, without its line feed: `now` is when it was judged,
// `seconds` how long the job ran. Control bytes of the path are escaped.
std::string FormatJobLine(const JobReport& report, std::time_t now, double seconds);
