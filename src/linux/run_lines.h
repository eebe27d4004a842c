// The lines that open and close a run of the Linux tool, so that a log
// reader sees what the tool was asked to do and how it ended:
//
//   2026-03-01T14:05:09+01:00 skorvel 0.9.0 started: program /usr/bin/convert,
//       exit codes 1 to 4294967295 fail, priority normal, folder /srv/in,
//       settling side by side (500 ms), options --timeout=60
//   2026-03-01T18:00:00+01:00 stopped by SIGTERM (exit status 0): 12 jobs
//       ran, 10 succeeded, 2 failed                (each one line, cut here)
//
// "succeeded" counts the jobs whose file is gone; a successful job whose file
// stayed is counted apart, and only where there is one:
//
//   ... 12 jobs ran, 8 succeeded, 2 succeeded but kept (1 not removed,
//       1 changed and run again), 2 failed
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "linux/job_lines.h"

struct StartFacts {
    std::string_view version;
    std::string_view program;
    std::uint32_t failureFrom;
    std::uint32_t failureTo;
    std::uint32_t priorityClass;
    std::string_view folder;   // absolute
    bool sideBySide;           // else one by one
    unsigned settleMs;         // the quiet period
    std::string_view options;  // as given, blank-separated; empty: none
};

// The first line, with its line feed. Control bytes are escaped.
std::string FormatStartLine(const StartFacts& facts, std::time_t now);

// Why the run ended, in the words after "stopped": "by close!", "by SIGTERM",
// or what the exit status means.
std::string StopReason(int exitCode, int quitSignal);

// The last line, with its line feed (see JobCounts).
std::string FormatStopLine(std::string_view reason, int exitCode, const JobCounts& counts,
                           std::time_t now);
