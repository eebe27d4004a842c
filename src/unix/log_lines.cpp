// Standard error on POSIX: every line the tool writes, in the form chosen
// (text or JSON, see log_record.h), goes through a backlog
// (see LineBacklog) and out without blocking, so that a reader who stops
// reading (`skorvel ... 2>&1 | less`, a stuck log shipper) never stops the
// tool. What the reader has not taken waits in the backlog and goes out
// whenever the tool waits anyway: its waits poll standard error for room
// while something waits for it (PendingStandardErrorFd).
//
// Descriptor 2 is shared: the jobs inherit it and the shell that started the
// tool holds it too. O_NONBLOCK belongs to the open file description, not to
// the descriptor, so setting it on descriptor 2 would make the jobs' and the
// shell's writes fail with EAGAIN. So by what descriptor 2 is:
//   - a regular file or a block device: written as it is; such a write never
//     waits for a reader;
//   - a socket (systemd hands a service's standard error to journald as a
//     stream socket): send with MSG_DONTWAIT, which asks for no waiting on
//     this one call only, and MSG_NOSIGNAL;
//   - a pipe, a FIFO, a terminal or another device: opened once more through
//     /proc/self/fd/2 with O_NONBLOCK, which gives the tool an open file
//     description of its own on the same pipe or terminal. A write of at
//     most PIPE_BUF bytes to a pipe then goes in whole or not at all;
//   - where that open fails (the pipe belongs to another user, as under
//     `sudo -u`; no /proc): descriptor 2 is polled for room before each write,
//     of PIPE_BUF bytes at most, which a pipe with room takes at once. Only
//     another writer filling the pipe between the poll and the write (a job's
//     own process left running) could make that write wait.

#include "unix/log_lines.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "unix/line_backlog.h"

namespace {

// Room for a few thousand lines while the reader lags; more would only delay
// the moment when lines are dropped.
constexpr std::size_t BacklogBytes = 256 * 1024;
// What a job's output leaves free of the backlog, for the tool's own lines:
// notices and job lines of several jobs behind a reader that lags.
constexpr std::size_t ReservedForTheTool = 64 * 1024;
// How long the end of the run waits for the reader to take what is left.
constexpr std::chrono::milliseconds FinalWait{1000};

enum class Way { Unknown, Write, Send, OwnDescription, PollFirst };

std::string DroppedLinesLine(std::size_t lines, std::time_t now);

// Standard error's writer, for the whole run: one process has one standard
// error, and every part of the layer writes to it (the notices, the job
// lines, the jobs' output), none of which is handed the writer: the Win32
// calls that write a notice (MessageBoxA) have no argument to carry it.
struct StandardErrorWriter {
    Way way = Way::Unknown;  // chosen at the first write
    int fd = STDERR_FILENO;  // written to and polled
    LineBacklog backlog{BacklogBytes, DroppedLinesLine};
    LogFormat format = LogFormat::Text;
};

StandardErrorWriter writer;

void ChooseWay()
{
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        writer.way = Way::Write;  // a closed descriptor fails each write at once
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        writer.way = Way::Send;
        return;
    }
    const int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        writer.way = Way::OwnDescription;
        writer.fd = own;
        return;
    }
    writer.way = Way::PollFirst;
}

std::string DroppedLinesLine(std::size_t lines, std::time_t now)
{
    std::string text = std::to_string(lines);
    text += " lines dropped";
    if (writer.format == LogFormat::Json) {
        return FormatJsonLine(LogRecord{"dropped", {}, text, {}, {}, {}, {}, {}}, now);
    }
    return LocalTimeStamp(now) + ' ' + text + '\n';
}

LineBacklog& Backlog()
{
    if (writer.way == Way::Unknown) {
        ChooseWay();
    }
    return writer.backlog;
}

bool HasRoom(int fd)
{
    pollfd room{fd, POLLOUT, 0};
    return poll(&room, 1, 0) > 0 && room.revents != 0;  // POLLERR too: the write says what
}

ssize_t WriteOnce(std::string_view text)
{
    switch (writer.way) {
        case Way::Send:
            return send(writer.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::PollFirst:
            if (!HasRoom(writer.fd)) {
                errno = EAGAIN;
                return -1;
            }
            return write(writer.fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        default: return write(writer.fd, text.data(), text.size());
    }
}

// What the backlog's writer answers: the bytes written, 0 while the reader's
// side is full, and the whole text when it can never be written (the reader
// has gone, the disk is full): nowhere to say it, and the tool carries on.
std::size_t WriteWithoutWaiting(std::string_view text)
{
    for (;;) {
        const ssize_t written = WriteOnce(text);
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : text.size();
    }
}

void Write(std::string_view text, std::size_t reserve)
{
    LineBacklog& backlog = Backlog();
    const std::time_t now = std::time(nullptr);
    backlog.Flush(WriteWithoutWaiting, now);  // room first for what was dropped before
    backlog.Add(text, now, reserve);
    backlog.Flush(WriteWithoutWaiting, now);
}

}  // namespace

void WriteToStandardError(std::string_view text)
{
    Write(text, 0);
}

void WriteJobOutputToStandardError(std::string_view text)
{
    Write(text, ReservedForTheTool);
}

int PendingStandardErrorFd()
{
    return writer.way != Way::Unknown && !Backlog().Empty() ? writer.fd : -1;
}

void FlushStandardError()
{
    if (writer.way != Way::Unknown) {
        Backlog().Flush(WriteWithoutWaiting, std::time(nullptr));
    }
}

void FinishStandardError()
{
    const auto end = std::chrono::steady_clock::now() + FinalWait;
    for (;;) {
        FlushStandardError();
        const int fd = PendingStandardErrorFd();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (fd < 0 || left.count() <= 0) {
            return;
        }
        pollfd room{fd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left.count()));
    }
}

void SetLogFormat(LogFormat chosen)
{
    writer.format = chosen;
}

LogFormat CurrentLogFormat()
{
    return writer.format;
}

void WriteLogLine(const LogRecord& record, std::string_view textForm)
{
    if (writer.format == LogFormat::Json) {
        WriteToStandardError(FormatJsonLine(record, std::time(nullptr)));
    } else {
        WriteToStandardError(textForm);
    }
}

void WriteStampedLine(std::string_view event, std::string_view file, std::string_view line)
{
    std::string_view words = line.substr(std::min(line.find(' ') + 1, line.size()));
    if (words.ends_with('\n')) {
        words.remove_suffix(1);
    }
    WriteLogLine(LogRecord{event, file, words, {}, {}, {}, {}, {}}, line);
}
