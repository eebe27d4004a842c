// Starting jobs, waiting for them and reading their exit codes on POSIX.
//
// A job is started with vfork and execve, never through a shell, from the
// argument list that the core formed. The child reports a failed start
// (chdir, execve) through a close-on-exec pipe, so StartJob can fail as
// CreateProcessA does on Windows when the program cannot be run; the failed child is
// reaped at once. The job is waited on through a pidfd, which becomes readable
// the moment it ends.
//
// Not posix_spawn: it has no attribute for the nice value, and setting it
// from the parent after the spawn would leave the job's first moments (and
// any process it starts meanwhile) at the tool's priority. The child sets
// it itself, before execve, with the session, the folder and the signals
// (see job_child.cpp).
//
// But started the way posix_spawn starts its child: vfork, which shares the
// tool's memory with the child until execve instead of copying its page
// tables, so that no page the tool writes after the start faults to be
// copied. That copy was most of the tool's own cost of a job, and grew with
// the memory the tool keeps (the journal's page cache). The tool waits,
// suspended, until the child has called execve or ended. Every signal is
// blocked over the start: a handler of the tool's run in the child would
// write the tool's memory; the child sets every handled signal back to its
// default before it unblocks them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "unix/find_program.h"
#include "unix/internal.h"
#include "unix/job_child.h"
#include "unix/job_environment.h"
#include "unix/job_stop.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"

extern char** environ;

namespace {

constexpr DWORD StillActive = 259;
// Where the kernel has no pidfd, the wait polls at this pace instead.
constexpr int FallbackPollMs = 5;

// Waits (blocking) for the report of a started child: 0 when execve
// succeeded (the pipe closed empty), else the child's errno.
int ReadStartReport(int reportFd)
{
    int reason = 0;
    ssize_t got = 0;
    do {
        got = read(reportFd, &reason, sizeof reason);
    } while (got < 0 && errno == EINTR);
    return got == sizeof reason ? reason : 0;
}

// Reaps the job if it has ended (waiting for it when `options` is 0). A job
// that cannot be waited for at all is lost: waitpid says ECHILD when the
// kernel reaped it already (SIGCHLD ignored), and its exit status is gone.
void Reap(ProcessHandle& process, int options)
{
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(process.pid, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got == process.pid) {
        process.ended = true;
        process.status = status;
        NoteJobRuns(false);
    } else if (got < 0) {
        process.lost = true;
        NoteJobRuns(false);
        SetLastErrorFromErrno();
    }
}

// Waits until the job's pidfd is readable (it has ended: 1), or `milliseconds`
// have passed or a quit signal came (0), writing the lines that wait for
// standard error as it makes room meanwhile, and the job's output as it
// comes. -1 when the wait fails.
int WaitForPidfd(ProcessHandle& process, DWORD milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A quit signal ends the wait early, so that a second one stops the job
        // at once; so does another job's end, so that it is judged at once.
        std::array<pollfd, 4 + 2 * MostJobsAtOnce> fds{{{process.pidfd, POLLIN, 0},
                                                        {PendingStandardErrorFd(), POLLOUT, 0},
                                                        {QuitSignalFd(), POLLIN, 0},
                                                        {process.outputFd, POLLIN, 0}}};
        // A look that does not wait (the jobs judged one after another as they
        // end) is about this job alone: the others get their own look, and
        // every real wait reads and watches them all.
        const std::size_t polled = milliseconds == 0 ? 4 : AddJobFds(fds.data(), 4, true, &process);
        const int ready =
            poll(fds.data(), polled, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        if (ready > 0 && fds[3].revents != 0) {
            ReadJobOutput(process);
        }
        // Another job's end ends the wait, but never hides this job's own:
        // the caller would wait on it again at once, and for ever.
        const bool otherEnded = ready > 0 && ServiceJobFds(fds.data(), 4, polled);
        if (ready > 0 && fds[1].revents != 0) {
            FlushStandardError();
        }
        if (ready > 0 && fds[0].revents != 0) {
            return 1;
        }
        if (otherEnded) {
            return 0;
        }
        if (ready > 0 && fds[2].revents != 0) {
            return 0;
        }
        if (left.count() <= 0) {
            return 0;
        }
    }
}

// The pipes of one start: the job's output, where the command names a file
// for its output lines, and the child's report of a failed start. -1 where
// not open.
struct StartPipes {
    std::array<int, 2> output{-1, -1};
    std::array<int, 2> report{-1, -1};

    static void Close(int& fd)
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    void CloseAll()
    {
        for (int& fd : output) {
            Close(fd);
        }
        for (int& fd : report) {
            Close(fd);
        }
    }
};

// Opens the pipes that a start of `command` needs; false, with the errno as
// last error and none left open, when it cannot.
bool OpenStartPipes(const JobCommand& command, StartPipes& pipes)
{
    if ((command.outputLines && pipe2(pipes.output.data(), O_CLOEXEC) != 0) ||
        pipe2(pipes.report.data(), O_CLOEXEC) != 0) {
        SetLastErrorFromErrno();
        pipes.CloseAll();
        return false;
    }
    return true;
}

// The handle of the job in process `pid`, of `program` on `file` (null: not
// known), before it is known to have started.
ProcessHandle* NewJobHandle(pid_t pid, const std::string& program, const char* file)
{
    auto* process = new ProcessHandle{};
    process->kind = HandleKind::Process;
    process->pid = pid;
    process->program = program;
    process->file = file != nullptr ? file : "";
    return process;
}

// Completes the handle of a job that has started: its pidfd to wait on, its
// output pipe (-1: none), which is never waited on but read as it comes, and
// its time-out. Every wait sees it from now on.
void TakeStartedJob(ProcessHandle& process, const JobCommand& command, int outputFd)
{
    process.pidfd = static_cast<int>(syscall(SYS_pidfd_open, process.pid, 0));
    if (outputFd >= 0) {
        fcntl(outputFd, F_SETFL, fcntl(outputFd, F_GETFL) | O_NONBLOCK);
        process.outputFd = outputFd;
        process.output = std::make_unique<JobOutputLines>(command.file);
        process.tail = std::make_unique<OutputTail>();
    }
    AddOpenJob(&process);
    if (command.timeoutSeconds != 0) {
        process.timeoutSeconds = command.timeoutSeconds;
        process.deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(command.timeoutSeconds);
    }
}

// Starts the list's program (see FindProgram) with the list as its
// arguments, in `folder`, with the tool's environment and the job's own
// variables (job_environment.h). Detached: a
// session of its own and standard input from /dev/null. Standard output and
// error are the tool's, or, where the command names a file for its output
// lines, one pipe that the tool reads. The priority classes are nice values
// 19, 0 and -5 (where permitted, else 0). Returns 0 with the errno as last
// error when the program cannot be run.
BOOL Launch(const JobCommand& command, bool detached, PROCESS_INFORMATION& started)
{
    ReapEndedOrphans();
    const std::string program = FindProgram(command.arguments[0]);
    if (program.empty()) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    StartPipes pipes;
    if (!OpenStartPipes(command, pipes)) {
        return FALSE;
    }
    // Made before the start: the child, which shares the tool's memory until
    // execve, may not allocate.
    JobEnvironment environment;
    MakeJobEnvironment(command, environ, environment);
    // From before the start: a second quit signal that comes while the job
    // starts is then left to the job wait, which stops it.
    NoteJobRuns(true);
    const pid_t tool = getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t pid = vfork();
    if (pid == 0) {
        // execve takes its arguments as char* const*, and writes to none of them.
        BecomeJob(program, const_cast<char* const*>(command.arguments), environment.list.data(),
                  detached, NiceFor(command.priorityClass), command.folder, pipes.report[1],
                  pipes.output[1], tool);
    }
    const int startError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    StartPipes::Close(pipes.report[1]);
    // The job holds the write end; EOF once it and its children are done.
    StartPipes::Close(pipes.output[1]);
    if (pid < 0) {
        NoteJobRuns(false);
        SetLastErrorCode(static_cast<DWORD>(startError));
        pipes.CloseAll();
        return FALSE;
    }
    const int reason = ReadStartReport(pipes.report[0]);
    StartPipes::Close(pipes.report[0]);
    auto* process = NewJobHandle(pid, program, command.file);
    if (reason != 0) {
        Reap(*process, 0);  // the child ends at once: leave no zombie
        delete process;
        pipes.CloseAll();
        SetLastErrorCode(static_cast<DWORD>(reason));
        return FALSE;
    }
    TakeStartedJob(*process, command, pipes.output[0]);
    started.hProcess = process;
    started.hThread = new PosixHandle{HandleKind::Thread};
    started.dwProcessId = static_cast<DWORD>(pid);
    started.dwThreadId = 0;
    return TRUE;
}

// The part of `milliseconds` that the job's time-out leaves; all of it
// where the job has none, or once it was stopped.
DWORD WithinTimeOut(const ProcessHandle& process, DWORD milliseconds)
{
    if (process.timeoutSeconds == 0 || process.timedOut) {
        return milliseconds;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        process.deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, milliseconds));
}

bool TimeOutPassed(const ProcessHandle& process)
{
    return process.timeoutSeconds != 0 && !process.timedOut &&
           std::chrono::steady_clock::now() >= process.deadline;
}

}  // namespace

// As on Windows: detached first, and once more not detached if that fails.
BOOL StartJob(const JobCommand& command, PROCESS_INFORMATION& process)
{
    if (command.arguments == nullptr || command.arguments[0] == nullptr) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (Launch(command, true, process) != 0) {
        return TRUE;
    }
    return Launch(command, false, process);
}

// The job's exit status; STILL_ACTIVE (259) while it runs. A job ended by a
// signal has no exit code: it did not finish its work, whatever number a
// shell would make of it (128 + N could lie in any range the user chose to
// count as success), so the call fails with EndedBySignalError. One stopped
// at its time-out fails with TimedOutError, even if it exited 0 on SIGTERM.
// It fails too for a job whose status can never be read.
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    auto& process = *static_cast<ProcessHandle*>(hProcess);
    if (!process.ended && !process.lost) {
        Reap(process, WNOHANG);
    }
    if (process.lost) {
        return FALSE;
    }
    if (!process.ended) {
        *lpExitCode = StillActive;
    } else if (process.timedOut) {
        // Whatever it exited with on SIGTERM, it did not finish its work.
        SetLastErrorCode(TimedOutError | (process.timeoutSeconds & TimeOutSecondsMask));
        return FALSE;
    } else if (WIFSIGNALED(process.status)) {
        const auto signal = static_cast<DWORD>(WTERMSIG(process.status));
        SetLastErrorCode(EndedBySignalError | (signal & SignalNumberMask) |
                         (WCOREDUMP(process.status) ? CoreDumpedFlag : 0));
        return FALSE;
    } else {
        *lpExitCode = static_cast<DWORD>(WEXITSTATUS(process.status));
    }
    return TRUE;
}

// WAIT_OBJECT_0 once the job has ended (it is then reaped), WAIT_TIMEOUT
// when it still runs after `milliseconds` (or sooner, when a quit signal
// came meanwhile), WAIT_FAILED when it cannot be waited on. A lost job fails
// every wait: its pidfd stays readable, so answering "still running" would
// have the caller wait again at once, for ever. At a second quit signal the
// job is stopped and the tool ends here (see StopJobAndEnd).
DWORD WaitForProcess(ProcessHandle& process, DWORD milliseconds)
{
    if (!process.ended && !process.lost) {
        if (JobStopAsked()) {
            StopJobAndEnd(process);
        }
        const DWORD slice = WithinTimeOut(process, milliseconds);
        if (process.pidfd >= 0) {
            const int ended = WaitForPidfd(process, slice);
            if (ended < 0) {
                SetLastErrorFromErrno();
                return WAIT_FAILED;
            }
            if (ended > 0) {
                Reap(process, 0);
            } else if (JobStopAsked()) {
                StopJobAndEnd(process);
            }
        } else {
            for (DWORD waited = 0; !process.ended && !process.lost && waited < slice;
                 waited += FallbackPollMs) {
                FlushStandardError();
                ReadJobOutput(process);
                if (JobStopAsked()) {
                    StopJobAndEnd(process);
                }
                Reap(process, WNOHANG);
                if (!process.ended && !process.lost) {
                    usleep(FallbackPollMs * 1000);
                }
            }
        }
        if (!process.ended && !process.lost && TimeOutPassed(process)) {
            StopTimedOutJob(process);  // reaps it once it has ended
            if (process.ended) {
                NoteJobRuns(false);
            }
        }
    }
    if (process.lost) {
        return WAIT_FAILED;
    }
    return process.ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void CloseProcess(ProcessHandle* process)
{
    RemoveOpenJob(process);
    EndJobOutput(*process);
    KeepOutputTail(*process);
    if (!process->ended && !process->lost) {
        Reap(*process, WNOHANG);
        if (!process->ended && !process->lost) {
            LeaveUnreaped(process->pid);
            NoteJobRuns(false);  // no longer waited for: a second quit signal cannot stop it
        }
    }
    if (process->pidfd >= 0) {
        close(process->pidfd);
    }
    delete process;
}
