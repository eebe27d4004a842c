// Stopping the job that runs: at a second quit signal, outside the signal
// handler (the job wait finds the signal noted, JobStopAsked, and calls
// here), and when it runs past its time-out.

#include "unix/job_stop.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "unix/job_table.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/service_notify.h"

namespace {

// How long the job has to end on SIGTERM (to remove what it half made, say)
// before SIGKILL: a second quit signal asks for an end now, not after the
// job, and a job past its time-out has had its time.
constexpr std::chrono::milliseconds StopGrace{2000};
// How long the tool waits, after SIGKILL, for the job's processes to be gone,
// so that a restart straight after finds the folder free. SIGKILL cannot be
// refused; only a process stuck in the kernel (a dead network mount) takes
// longer, and the tool does not wait for that.
constexpr std::chrono::milliseconds KillWait{1000};
constexpr int StepMs = 10;

using Clock = std::chrono::steady_clock;

// The processes that the stop is sent to: a job started in a session of its
// own leads a process group, which holds the processes it started too; any
// other is sent it alone, so that the tool's own group is never hit.
struct Target {
    pid_t pid;
    bool group;
};

void Send(const Target& target, int signal)
{
    kill(target.group ? -target.pid : target.pid, signal);
}

// Reaps the job once it has ended, never waiting; true once it is gone (a
// job that cannot be waited for at all is gone too: reaped elsewhere).
bool ReapIfEnded(ProcessHandle& process)
{
    int status = 0;
    if (process.ended) {
        return true;
    }
    const pid_t got = waitpid(process.pid, &status, WNOHANG);
    if (got == process.pid) {
        process.ended = true;
        process.status = status;
    }
    return got == process.pid || (got < 0 && errno == ECHILD);
}

// True once the job is gone and no other process of its group is left.
bool AllGone(ProcessHandle& process, const Target& target)
{
    if (!ReapIfEnded(process)) {
        return false;
    }
    return !target.group || (kill(-target.pid, 0) != 0 && errno == ESRCH);
}

// Waits until every process of the job is gone or `span` has passed.
bool WaitUntilGone(ProcessHandle& process, const Target& target, std::chrono::milliseconds span)
{
    const Clock::time_point deadline = Clock::now() + span;
    while (!AllGone(process, target)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // What it says as it ends is read, and a job blocked on a full pipe
        // can go on to end.
        ReadJobOutput(process);
        if (!process.ended && process.pidfd >= 0) {
            pollfd wait{process.pidfd, POLLIN, 0};
            poll(&wait, 1, StepMs);
        } else {
            usleep(StepMs * 1000);
        }
    }
    return true;
}

}  // namespace

std::string FormatJobStoppedLine(const char* fullPath, const char* program, pid_t pid,
                                 std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += fullPath != nullptr && fullPath[0] != '\0' ? EscapeNoticeCaption(fullPath)
                                                       : std::string("(file not known)");
    line += ": job ";
    line += EscapeNoticeCaption(program);
    line += " (process ";
    line += std::to_string(pid);
    line += ") stopped by a second quit signal, kept\n";
    return line;
}

std::string QuitSignalWords(int signal)
{
    const char* name = sigabbrev_np(signal);
    return std::string("by SIG") + (name != nullptr ? name : "?");
}

std::string FormatQuitWaitLine(int signal, std::span<const WaitedJob> jobs, std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += " stopping ";
    line += QuitSignalWords(signal);
    line += " once ";
    line += std::to_string(jobs.size());
    line += jobs.size() == 1 ? " job ends: " : " jobs end: ";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        line += i == 0 ? "" : ", ";
        line += jobs[i].fullPath != nullptr && jobs[i].fullPath[0] != '\0'
                    ? EscapeNoticeCaption(jobs[i].fullPath)
                    : std::string("(file not known)");
        line += " (process ";
        line += std::to_string(jobs[i].pid);
        line += ')';
    }
    line += jobs.size() == 1 ? "; a second quit signal stops it\n"
                             : "; a second quit signal stops them\n";
    return line;
}

void SayWhichJobsTheQuitWaitsFor(int signal)
{
    std::vector<WaitedJob> jobs;
    for (const ProcessHandle* job : OpenJobs()) {
        if (!job->ended && !job->lost) {
            jobs.push_back(WaitedJob{job->file.c_str(), job->pid});
        }
    }
    if (jobs.empty()) {
        return;
    }
    WriteStampedLine("waiting", jobs.size() == 1 ? jobs[0].fullPath : "",
                     FormatQuitWaitLine(signal, jobs, std::time(nullptr)));
}

namespace {

void Stop(ProcessHandle& process)
{
    const Target target{process.pid, getpgid(process.pid) == process.pid};
    Send(target, SIGTERM);
    if (!WaitUntilGone(process, target, StopGrace)) {
        Send(target, SIGKILL);
        WaitUntilGone(process, target, KillWait);
    }
}

}  // namespace

void StopTimedOutJob(ProcessHandle& process)
{
    process.timedOut = true;
    Stop(process);
}

void StopJobAndEnd(ProcessHandle& process)
{
    // Every job that runs, not only the one whose wait saw the signal: all
    // are asked at once, so that the grace is shared, not added up.
    std::vector<ProcessHandle*> jobs(OpenJobs().begin(), OpenJobs().end());
    if (std::find(jobs.begin(), jobs.end(), &process) == jobs.end()) {
        jobs.push_back(&process);
    }
    std::vector<Target> targets;
    for (ProcessHandle* job : jobs) {
        targets.push_back(Target{job->pid, getpgid(job->pid) == job->pid});
        Send(targets.back(), SIGTERM);
    }
    const Clock::time_point graceEnd = Clock::now() + StopGrace;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - Clock::now());
        if (!WaitUntilGone(*jobs[i], targets[i], std::max(left, std::chrono::milliseconds(0)))) {
            Send(targets[i], SIGKILL);
        }
    }
    const Clock::time_point killEnd = Clock::now() + KillWait;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Send(targets[i], SIGKILL);  // nothing, where it is gone already
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(killEnd - Clock::now());
        WaitUntilGone(*jobs[i], targets[i], std::max(left, std::chrono::milliseconds(0)));
    }
    for (ProcessHandle* job : jobs) {
        EndJobOutput(*job);
        WriteStampedLine("stopped", job->file,
                         FormatJobStoppedLine(job->file.c_str(), job->program.c_str(), job->pid,
                                              std::time(nullptr)));
    }
    NotifyServiceManager("STOPPING=1");
    // _exit, as the handler ends the tool: nothing of the core is to run on
    // (the file is not judged), and every line is written already.
    _exit(JobStoppedExitCode);
}
