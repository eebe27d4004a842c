// The lines that the Linux tool writes when a quit signal comes while jobs
// run: at the first, which jobs it waits for before it ends (see
// SayWhichJobsTheQuitWaitsFor), so that nobody takes the wait for a hang;
// at a second, each job it stopped (see StopJobAndEnd):
//
//   2026-03-01T14:05:08+01:00 stopping by SIGTERM once 2 jobs end: /in/a.txt
//       (process 4242), /in/b.txt (process 4243); a second quit signal stops
//       them
//   2026-03-01T14:05:09+01:00 /in/a.txt: job /usr/bin/convert (process 4242)
//       stopped by a second quit signal, kept            (each one line, cut here)
#pragma once

#include <sys/types.h>

#include <ctime>
#include <span>
#include <string>

struct ProcessHandle;

// A job that a quit waits for: its file's full path (empty: not known) and
// its process.
struct WaitedJob {
    const char* fullPath;
    pid_t pid;
};

// The words that name a quit signal as the reason the tool stops: "by
// SIGTERM" for SIGTERM.
std::string QuitSignalWords(int signal);

// The line, with its line feed, that the first quit signal `signal` (SIGTERM,
// ...) brings at `now` while `jobs` (at least one) run. Control bytes of the
// paths are escaped.
std::string FormatQuitWaitLine(int signal, std::span<const WaitedJob> jobs, std::time_t now);

// Once, at the first quit signal (`signal`, SIGTERM, ...), outside the
// signal handler: writes that line for the jobs still running, if any (under --quiet too: it
// answers the signal, as the line of a stopped job does). In the JSON form its event is "waiting",
// with the file when there is one job.
void SayWhichJobsTheQuitWaitsFor(int signal);

// The line, with its line feed, for the job of `program` in process `pid` on
// the file `fullPath` (empty: not known), stopped at `now`. Control bytes of
// the path and the program are escaped.
std::string FormatJobStoppedLine(const char* fullPath, const char* program, pid_t pid,
                                 std::time_t now);

// Stops a job that has run past its time-out: SIGTERM to its process group,
// SIGKILL after a grace, and sets `timedOut`. Reads its output meanwhile.
void StopTimedOutJob(ProcessHandle& process);

// Stops the jobs that run, at a second quit signal: SIGTERM to each one's
// process group, SIGKILL after a grace; then writes for each the line that
// names its file and the job, and ends the tool with JobStoppedExitCode.
// No file is judged, so each stays.
[[noreturn]] void StopJobAndEnd(ProcessHandle& process);
inline constexpr int JobStoppedExitCode = 3;
