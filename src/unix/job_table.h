// The jobs whose handles are open, and their output as it comes: every wait
// of the layer, whatever it waits for, reads each job's output and sees each
// job end, so that a job never blocks on a full pipe while the tool waits for
// something else, and one that ends is judged at once.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "unix/posix_handles.h"

// The most jobs that run at once (--jobs), and so the most descriptors that
// the waits poll for them.
inline constexpr std::size_t MostJobsAtOnce = 256;

// The jobs whose handles are open: the ones that run, and those ended but
// not yet judged.
std::span<ProcessHandle* const> OpenJobs();

// Puts a job just started into the table; every wait from now on reads its
// output and sees it end.
void AddOpenJob(ProcessHandle* process);

// Takes a job out of the table as its handle closes.
void RemoveOpenJob(ProcessHandle* process);

// A job whose handle was closed while it still ran: reaped once it has ended
// (ReapEndedOrphans), so that it leaves no zombie.
void LeaveUnreaped(pid_t pid);
void ReapEndedOrphans();

// Reads what the job has written, a bounded amount, and writes its lines.
void ReadJobOutput(ProcessHandle& process);

// The job has ended: reads what is left of its output (not waiting for
// processes of the job's that still hold the pipe), writes it and closes it.
void EndJobOutput(ProcessHandle& process);

// The job's handle closes: the end of its output, if it wrote any, is kept
// by its file until ForgetJobOutputTail, since the job's end is told only
// after its handle has closed. It takes the place of what was kept of an
// earlier job on the same file.
void KeepOutputTail(ProcessHandle& process);

// The end of the output of the last job on `fullPath` whose handle closed
// (see OutputTail::Text); empty where none was read, or the job wrote
// nothing. Valid until the handle of that file's next job closes, or
// ForgetJobOutputTail.
std::string_view JobOutputTail(const char* fullPath);

// The end of the job on `fullPath` has been told: its output's end goes.
void ForgetJobOutputTail(const char* fullPath);

// Puts the descriptors of the running jobs into `fds` from `at` on: each
// one's output pipe, and with `ends` its pidfd (readable once it has ended),
// leaving out `except`. Returns the index past the last one put.
std::size_t AddJobFds(pollfd* fds, std::size_t at, bool ends, const ProcessHandle* except);

// After a poll over descriptors that AddJobFds put from `at` to `end`: reads
// each job's output that is there. True when a job has ended.
bool ServiceJobFds(const pollfd* fds, std::size_t at, std::size_t end);
