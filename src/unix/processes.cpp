// Starting jobs, waiting for them and reading their exit codes on POSIX.
//
// A job is started with fork and execve, never through a shell, from the
// argument list that the core formed. The child reports a failed start
// (chdir, execve) through a close-on-exec pipe, so StartJob can fail as
// CreateProcessA does on Windows when the program cannot be run; the failed child is
// reaped at once. The job is waited on through a pidfd, which becomes readable
// the moment it ends.
//
// Not posix_spawn: it has no attribute for the nice value, and setting it
// from the parent after the spawn would leave the job's first moments (and
// any process it starts meanwhile) at the tool's priority. The child sets
// it itself, before execve, with the session, the folder and the signals.
//
// A tool killed outright (SIGKILL, the OOM killer) cannot stop its job, and
// the job's file, never judged, is run again by a restart: with the old job
// still at it, the two would work on one file side by side. Two things
// prevent that. The job gets SIGKILL the moment the tool is gone
// (PR_SET_PDEATHSIG): its file is not judged whatever it does from then on,
// so nothing is lost by ending it for certain, and the restart can take the
// file at once. That reaches the job's own process only, not the processes
// it started (a script's commands); so the job also inherits the descriptor
// that holds the drop folder's lock (see folder_lock.h), and while any
// process of the job's still runs, a restart finds the folder taken and
// refuses to start. Neither needs the tool to run, which is the point: a
// killed process runs no code. (The parent that PR_SET_PDEATHSIG watches is
// the thread that forked; the tool has one thread.)
//
// A job's session is its own scheduling group too, where the kernel's
// autogroup scheduling is on (sched_autogroup_enabled): the scheduler then
// shares the CPU between sessions first, and a nice value only ranks the
// processes within their own session. An idle job alone in its session would
// take as much of a busy CPU as a whole session of the user's at normal
// priority. So the child gives its session's group the job's nice value too.
//
// The service gives the tool CAP_LEASE in its ambient set, which execve
// would hand on to every job: the child clears its ambient and inheritable
// sets first, and a child that cannot does not start its program.

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "unix/folder_lock.h"
#include "unix/internal.h"
#include "unix/job_stop.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"

extern char** environ;

namespace {

constexpr DWORD StillActive = 259;
constexpr int IdleNice = 19;
constexpr int NormalNice = 0;
constexpr int HighNice = -5;
constexpr int StartFailedExit = 127;
// Without CAP_SYS_ADMIN the kernel takes one change of a group's nice value
// in a tenth of a second, machine-wide, and refuses the others with EAGAIN:
// a job started right after another waits that long at most, in these steps.
constexpr long AutogroupRetryNs = 20'000'000;
constexpr int AutogroupAttempts = 7;
// Where the kernel has no pidfd, the wait polls at this pace instead.
constexpr int FallbackPollMs = 5;

// Relative paths are taken from the tool's own working folder, as Windows
// does, and not from the job's (which the child changes to).
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::array<char, PATH_MAX> here{};
    if (getcwd(here.data(), here.size()) == nullptr) {
        return path;
    }
    return std::string(here.data()) + '/' + path;
}

}  // namespace

bool IsExecutableFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name)
{
    if (name.empty()) {
        errno = ENOENT;
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return Absolute(name);  // execve says why, if it cannot be run
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + '/' + name;
        if (IsExecutableFile(candidate)) {
            return Absolute(candidate);
        }
        if (end == folders.size()) {
            break;
        }
        start = end + 1;
    }
    errno = ENOENT;
    return {};
}

namespace {

int NiceFor(DWORD creationFlags)
{
    if ((creationFlags & IDLE_PRIORITY_CLASS) != 0) {
        return IdleNice;
    }
    if ((creationFlags & HIGH_PRIORITY_CLASS) != 0) {
        return HighNice;
    }
    return NormalNice;
}

// In the child, between fork and execve: only async-signal-safe calls.
[[noreturn]] void ReportStartFailure(int reportFd)
{
    const int reason = errno;
    [[maybe_unused]] const ssize_t written = write(reportFd, &reason, sizeof reason);
    _exit(StartFailedExit);
}

// In the child: clears the ambient set and the inheritable one, so that the
// program starts with no capability of the tool's (the service's CAP_LEASE).
// Of root's, which execve gives any root process anew, it takes nothing;
// the effective and permitted sets stay for what the child does before
// execve. False, with errno set, when either set may still hold one.
bool ClearInheritedCapabilities()
{
    // EINVAL: a kernel without ambient capabilities (before 4.3), so none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        return false;
    }
    // The inheritable set alone gives nothing, but it would give a capability
    // to a program file marked with it (setcap cap_lease+ei).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
    if (syscall(SYS_capget, &header, sets.data()) != 0) {
        return false;
    }
    bool any = false;
    for (__user_cap_data_struct& set : sets) {
        any = any || set.inheritable != 0;
        set.inheritable = 0;
    }
    return !any || syscall(SYS_capset, &header, sets.data()) == 0;
}

// In the child, after setsid: gives the session's scheduling group the
// job's nice value (see the top of the file). A kernel without autogroup
// has no such file and one with it off ignores the value; a raise that is
// refused (EPERM) leaves the group at normal, as setpriority leaves the job.
// Nothing to do at normal priority, where every new group starts. Only
// open, write, nanosleep and close: async-signal-safe, and no allocation.
void SetAutogroupNice(int nice)
{
    if (nice == NormalNice) {
        return;
    }
    std::array<char, 8> text{};
    std::size_t length = 0;
    if (nice < 0) {
        text[length++] = '-';
    }
    const int magnitude = nice < 0 ? -nice : nice;
    if (magnitude >= 10) {
        text[length++] = static_cast<char>('0' + magnitude / 10);
    }
    text[length++] = static_cast<char>('0' + magnitude % 10);
    const int fd = open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    for (int attempt = 0; attempt < AutogroupAttempts; ++attempt) {
        if (write(fd, text.data(), length) >= 0 || errno != EAGAIN) {
            break;
        }
        const timespec pause{0, AutogroupRetryNs};
        nanosleep(&pause, nullptr);
    }
    close(fd);
}

// In the child: every signal at its default and none blocked, as a job
// starts; the tool ignores SIGPIPE and SIGIO.
void RestoreDefaultSignals()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(SIGPIPE, &defaults, nullptr);
    sigaction(SIGIO, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child: a session of its own (no terminal, and no Ctrl-C meant for
// the tool), at the job's nice value, with standard input from /dev/null.
void Detach(int nice, int reportFd)
{
    setsid();
    SetAutogroupNice(nice);
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) {
        ReportStartFailure(reportFd);
    }
    if (null != STDIN_FILENO) {
        close(null);
    }
}

// In the child: handles are not inherited, so every descriptor above the
// standard three closes on exec (the report pipe too, which tells the parent
// it worked), but the one that holds the drop folder's lock (see the top of
// the file).
void KeepOnlyTheLockAcrossExec()
{
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (const int lock = DropFolderLockFd(); lock >= 0) {
        fcntl(lock, F_SETFD, 0);
    }
}

[[noreturn]] void BecomeJob(const std::string& program, char* const* argv, bool detached, int nice,
                            const char* folder, int reportFd, int outputFd, pid_t tool)
{
    // The tool may have died before this call: then nobody would ever send
    // the signal, so the job ends at once (nobody reads the report either).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != tool) {
        _exit(StartFailedExit);
    }
    RestoreDefaultSignals();
    if (detached) {
        Detach(nice, reportFd);
    }
    // Standard output and error into the tool's pipe, where it reads them
    // (dup2 leaves the copies open across execve).
    if (outputFd >= 0 && (dup2(outputFd, STDOUT_FILENO) < 0 || dup2(outputFd, STDERR_FILENO) < 0)) {
        ReportStartFailure(reportFd);
    }
    if (folder != nullptr && chdir(folder) != 0) {
        ReportStartFailure(reportFd);
    }
    // Raising priority needs privilege: where refused, the job runs at normal.
    if (setpriority(PRIO_PROCESS, 0, nice) != 0 && nice < NormalNice) {
        setpriority(PRIO_PROCESS, 0, NormalNice);
    }
    KeepOnlyTheLockAcrossExec();
    if (!ClearInheritedCapabilities()) {
        ReportStartFailure(reportFd);
    }
    execve(program.c_str(), argv, environ);
    ReportStartFailure(reportFd);
}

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
    }
    AddOpenJob(&process);
    if (command.timeoutSeconds != 0) {
        process.timeoutSeconds = command.timeoutSeconds;
        process.deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(command.timeoutSeconds);
    }
}

// Starts the list's program (see FindProgram) with the list as its
// arguments, in `folder`, with the environment of the tool. Detached: a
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
    // From before the fork: a second quit signal that comes while the job
    // starts is then left to the job wait, which stops it.
    NoteJobRuns(true);
    const pid_t tool = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // execve takes its arguments as char* const*, and writes to none of them.
        BecomeJob(program, const_cast<char* const*>(command.arguments), detached,
                  NiceFor(command.priorityClass), command.folder, pipes.report[1], pipes.output[1],
                  tool);
    }
    StartPipes::Close(pipes.report[1]);
    // The job holds the write end; EOF once it and its children are done.
    StartPipes::Close(pipes.output[1]);
    if (pid < 0) {
        NoteJobRuns(false);
        SetLastErrorFromErrno();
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
