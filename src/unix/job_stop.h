// The line that the Linux tool writes when a second quit signal stopped the
// job that ran (see StopJobAndEnd):
//
//   2026-03-01T14:05:09+01:00 /in/a.txt: job /usr/bin/convert (process 4242)
//       stopped by a second quit signal, kept              (one line, cut here)
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

// The line, with its line feed, for the job of `program` in process `pid` on
// the file `fullPath` (empty: not known), stopped at `now`. Control bytes of
// the path and the program are escaped.
std::string FormatJobStoppedLine(const char* fullPath, const char* program, pid_t pid,
                                 std::time_t now);
