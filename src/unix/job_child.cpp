// The child's side of a job start on POSIX, between vfork and execve.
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

#include "unix/job_child.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "unix/folder_lock.h"

namespace {

constexpr int IdleNice = 19;
constexpr int NormalNice = 0;
constexpr int HighNice = -5;
constexpr int StartFailedExit = 127;
// Without CAP_SYS_ADMIN the kernel takes one change of a group's nice value
// in a tenth of a second, machine-wide, and refuses the others with EAGAIN:
// a job started right after another waits that long at most, in these steps.
constexpr long AutogroupRetryNs = 20'000'000;
constexpr int AutogroupAttempts = 7;

}  // namespace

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

namespace {

// In the child, between vfork and execve: only async-signal-safe calls.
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
// starts; the tool ignores SIGPIPE and SIGIO. Until execve the child shares
// the tool's memory (vfork), so no handler of the tool's may run in it:
// every signal with a handler goes back to its default before any is
// unblocked.
void RestoreDefaultSignals()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction now {};
        // Fails for the C library's own signals and SIGKILL/SIGSTOP: none to reset.
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_DFL) {
            continue;
        }
        if (now.sa_handler != SIG_IGN || signal == SIGPIPE || signal == SIGIO) {
            sigaction(signal, &defaults, nullptr);
        }
    }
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

}  // namespace

[[noreturn]] void BecomeJob(const std::string& program, char* const* argv, char* const* envp,
                            bool detached, int nice, const char* folder, int reportFd, int outputFd,
                            pid_t tool)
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
    execve(program.c_str(), argv, envp);
    ReportStartFailure(reportFd);
}
