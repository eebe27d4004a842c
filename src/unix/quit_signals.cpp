// The quit signals on POSIX: SIGINT, SIGTERM and SIGHUP post WM_QUIT. The
// handler writes one byte to a self-pipe (the only async-signal-safe way to
// reach the queue), and the queue reads the pipe (TakeQuit). The pipe's read
// end is also polled by the waits, so a signal wakes them.
//
// A second quit signal does not wait even for the job. While a job runs, the
// handler only notes it (JobStopAsked) and writes the pipe, which the job
// wait polls too: the wait then stops the job's process group, says so and
// ends the tool (see StopJobAndEnd), none of which a handler could do safely.
// With no job running there is nothing to stop, and the handler ends the
// process at once, with exit code 0, as a first signal would once it was taken:
// wherever the tool was (a write to a full pipe, a readiness wait), nothing is
// left half done.

#include "unix/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/platform.h"
#include "unix/job_stop.h"

namespace {

// The quit signals' state, for the whole run: the handler of SIGINT,
// SIGTERM and SIGHUP reaches it, and a handler can be handed nothing.
struct QuitSignals {
    // The self-pipe that the handler writes a byte to, and the queue reads.
    std::array<int, 2> pipe{-1, -1};
    // How many quit signals have come (1 or 2; more count as 2). Set by the
    // handler too, so that looking at the queue (20 times a second while
    // idle) costs no system call.
    volatile sig_atomic_t arrived = 0;
    // How many jobs run, for the handler to tell whether a second signal has
    // a job to stop.
    volatile sig_atomic_t jobsRunning = 0;
    // The first quit signal's number, for the line at the end; 0 before one came.
    volatile sig_atomic_t first = 0;
    // The queue has taken the first quit: it holds WM_QUIT for good.
    bool taken = false;
};

QuitSignals quit;

extern "C" void PostQuitFromSignal(int signal)
{
    if (quit.arrived != 0 && quit.jobsRunning == 0) {
        _exit(0);  // async-signal-safe, unlike exit
    }
    if (quit.first == 0) {
        quit.first = signal;
    }
    const int saved = errno;
    quit.arrived = quit.arrived == 0 ? 1 : 2;
    const char byte = 'q';
    // A full pipe already holds plenty of quit messages: the byte may be lost.
    [[maybe_unused]] const ssize_t written = write(quit.pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool TakeQuit()
{
    if (quit.arrived == 0 || quit.pipe[0] < 0) {
        return quit.taken;
    }
    // The first quit taken: every job wait takes the queue's messages at
    // once, so this is where a quit that must wait for jobs first is seen.
    if (!quit.taken && quit.jobsRunning > 0) {
        SayWhichJobsTheQuitWaitsFor(quit.first);
    }
    quit.taken = true;
    std::array<char, 64> bytes{};
    for (;;) {
        const ssize_t got = read(quit.pipe[0], bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return true;  // empty (EAGAIN) or no pipe
        }
    }
}

// True from the first quit signal on: the tool is to end after the job that
// runs, so the pass ends after the entry at hand.
bool IsQuitAsked()
{
    return quit.arrived != 0;
}

int QuitSignalNumber()
{
    return quit.first;
}

bool JobStopAsked()
{
    return quit.arrived > 1;
}

void NoteJobRuns(bool runs)
{
    // Only the main thread changes it; the handler only reads it.
    quit.jobsRunning =
        runs ? quit.jobsRunning + 1 : (quit.jobsRunning > 0 ? quit.jobsRunning - 1 : 0);
}

int QuitSignalFd()
{
    return quit.pipe[0];
}

void InstallQuitSignals()
{
    // A parent may have left them blocked, and a blocked quit signal would
    // never reach the tool, with or without the pipe.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&quitSignals, signal);
    }
    sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);

    if (pipe2(quit.pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        quit.pipe = {-1, -1};
        return;  // without the pipe, signals keep their default action: they still end the tool
    }
    struct sigaction handler {};
    handler.sa_handler = PostQuitFromSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : {SIGPIPE, SIGIO}) {
        sigaction(signal, &ignore, nullptr);
    }
}
