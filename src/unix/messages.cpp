// The thread's message queue and the notices on POSIX.
//
// The only message is WM_QUIT, posted by SIGINT, SIGTERM and SIGHUP (see
// quit_signals.h): the queue takes what the quit signals' pipe holds.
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

#include <poll.h>

#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/quit_signals.h"

namespace {

constexpr int IdOk = 1;

}  // namespace

// Nonzero when a message waits; it stays queued (PM_NOREMOVE is all the core asks for).
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND, UINT, UINT, UINT)
{
    if (!TakeQuit()) {
        return FALSE;
    }
    lpMsg->message = WM_QUIT;
    return TRUE;
}

// Takes the next message off the queue, blocking until one arrives. As on
// Windows, returns 0 when it is WM_QUIT.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND, UINT, UINT)
{
    bool taken = TakeQuit();
    while (!taken && QuitSignalFd() >= 0) {
        std::array<pollfd, 2> fds{
            {{QuitSignalFd(), POLLIN, 0}, {PendingStandardErrorFd(), POLLOUT, 0}}};
        if (poll(fds.data(), fds.size(), -1) > 0 && fds[1].revents != 0) {
            FlushStandardError();
        }
        taken = TakeQuit();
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
        WriteToStandardError(FormatJsonLine(LogRecord{"notice", file, whole, {}, {}, {}, {}, {}},
                                            std::time(nullptr)));
    } else {
        WriteToStandardError(FormatNotice(captionText, noticeText, name, std::time(nullptr)));
    }
    return IdOk;
}
