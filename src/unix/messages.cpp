// The thread's message queue and the notices on POSIX.
//
// The only message is WM_QUIT, posted by SIGINT, SIGTERM and SIGHUP: the
// handler writes one byte to a self-pipe (the only async-signal-safe way to
// reach the queue), and the queue reads the pipe. The pipe's read end is also
// polled by the idle wait, so a signal wakes it.
//
// Once a quit signal has come, the queue holds a WM_QUIT for good. The wait
// for a running job takes every message off without effect; a quit that it
// took would otherwise be lost, and a SIGTERM that arrives during a job must
// still end the tool. It does so once the job that runs is over, not the whole
// pass (which could take hours): the core asks IsQuitAsked, which is true from
// the first quit signal on, and then takes no further entry of the listing
// and waits for no file any more, so the pass ends after the entry at hand
// and the idle cycle takes the WM_QUIT.
// Where jobs run, the first quit taken off the queue says at once which jobs
// the tool waits for (SayWhichJobsTheQuitWaitsFor): a job may take hours.
//
// A second quit signal does not wait even for the job. While a job runs, the
// handler only notes it (JobStopAsked) and writes the pipe, which the job
// wait polls too: the wait then stops the job's process group, says so and
// ends the tool (see StopJobAndEnd), none of which a handler could do safely.
// With no job running there is nothing to stop, and the handler ends the
// process at once, with exit code 0, as a first signal would once it was taken:
// wherever the tool was (a write to a full pipe, a readiness wait), nothing is
// left half done.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "unix/internal.h"
#include "unix/job_stop.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"

namespace {

constexpr int IdOk = 1;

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

// Notes whether a quit signal has come, emptying the pipe.
void DrainQuitPipe()
{
    if (quit.arrived == 0 || quit.pipe[0] < 0) {
        return;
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
            return;  // empty (EAGAIN) or no pipe
        }
    }
}

}  // namespace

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

// Nonzero when a message waits; it stays queued (PM_NOREMOVE is all the core asks for).
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND, UINT, UINT, UINT)
{
    DrainQuitPipe();
    if (!quit.taken) {
        return FALSE;
    }
    lpMsg->message = WM_QUIT;
    return TRUE;
}

// Takes the next message off the queue, blocking until one arrives. As on
// Windows, returns 0 when it is WM_QUIT.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND, UINT, UINT)
{
    DrainQuitPipe();
    while (!quit.taken && quit.pipe[0] >= 0) {
        std::array<pollfd, 2> fds{
            {{quit.pipe[0], POLLIN, 0}, {PendingStandardErrorFd(), POLLOUT, 0}}};
        if (poll(fds.data(), fds.size(), -1) > 0 && fds[1].revents != 0) {
            FlushStandardError();
        }
        DrainQuitPipe();
    }
    lpMsg->message = WM_QUIT;
    return FALSE;
}

// There is no one to press OK: the notice goes to standard error, and the
// tool carries on. It is written in one piece, so that it never interleaves
// with a job's own output; its form (see FormatNotice) gives each line to
// the tool, so that no name can forge one.
int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    return ShowFileNotice(nullptr, nullptr, lpText, lpCaption, uType);
}

// The name, given apart from the text, tells which line feeds of the text are
// the name's own (escaped) and which part its lines (kept).
int ShowFileNotice(const char* folder, const char* fileName, const char* text, const char* caption,
                   UINT)
{
    const std::string_view captionText = caption != nullptr ? caption : "";
    const std::string_view noticeText = text != nullptr ? text : "";
    const std::string_view name = fileName != nullptr ? fileName : "";
    if (CurrentLogFormat() == LogFormat::Json) {
        // The caption and the text as one, as the first line of the text form
        // shows them; the file by its full path, as the job's lines give it
        // (a notice's name is an entry of the watched folder).
        std::string whole(captionText);
        whole += ' ';
        whole += noticeText;
        std::string file;
        if (!name.empty() && folder != nullptr) {
            file = folder;
            file += file.ends_with('/') ? "" : "/";
            file += name;
        }
        WriteToStandardError(
            FormatJsonLine(LogRecord{"notice", file, whole, {}, {}, {}}, std::time(nullptr)));
    } else {
        WriteToStandardError(FormatNotice(captionText, noticeText, name, std::time(nullptr)));
    }
    return IdOk;
}
