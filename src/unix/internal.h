// What the POSIX layer's parts share and no one else sees: its handles, the
// last error, the quit signals and the notices' knowledge of the listing.
//
// Every HANDLE that the layer gives out points at one of the records below;
// the kind tag lets CloseHandle and WaitForSingleObject tell them apart. The
// core never looks inside a handle, and only ever passes back handles that
// this layer made.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "unix/job_output.h"
#include "unix/polling.h"
#include "unix/quit_signals.h"

enum class HandleKind { File, Listing, Notification, Process, Thread };

struct PosixHandle {
    HandleKind kind;
};

struct FileHandle : PosixHandle {
    int fd;
};

struct ListingHandle : PosixHandle {
    DIR* stream;
};

struct NotificationHandle : PosixHandle {
    int inotifyFd;
    std::string root;                              // the drop folder as named
    std::unordered_map<int, std::string> folders;  // watch descriptor -> folder path
    int rootWatch;                                 // the drop folder's own watch
    bool rootLost;               // the drop folder was deleted, moved or unmounted
    bool accountsOpens = false;  // began the open/close accounting
    PollState poll;              // scans for the changes inotify cannot see on this file system
    // What the last re-arm read came only from folders below the drop folder.
    bool changedOnlyBelow = false;
};

struct ProcessHandle : PosixHandle {
    pid_t pid = 0;
    int pidfd = -1;      // -1 where the kernel has no pidfd_open
    bool ended = false;  // reaped: `status` holds its wait status
    int status = 0;
    bool lost = false;    // cannot be waited for (reaped elsewhere): its status is never known
    std::string program;  // the program file, for the line when it is stopped
    std::string file;     // the file it runs on, likewise; empty: not known
    // The read end of the pipe that the job's standard output and error go
    // to, and the lines made of it; -1 and null where the job writes to the
    // tool's own output, and once the output has ended.
    int outputFd = -1;
    std::unique_ptr<JobOutputLines> output;
    // The time-out: 0 seconds, none. Once it has passed, the job is stopped
    // and `timedOut` set; its exit code then counts for nothing.
    DWORD timeoutSeconds = 0;
    std::chrono::steady_clock::time_point deadline{};
    bool timedOut = false;
};

// Whether `path` is a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

// The program file for a job's first argument, as every job start finds it:
// a name with a slash as it stands (relative to the tool's working folder,
// never the job's, which is the drop folder), a bare name searched on PATH
// for an executable file. Empty, with errno set, when there is none. A name
// with a slash is not checked: execve says why, if it cannot be run.
std::string FindProgram(const std::string& name);

// The most jobs that run at once (--jobs), and so the most descriptors that
// the waits poll for them.
inline constexpr std::size_t MostJobsAtOnce = 256;

// Sets the code that GetLastError returns. The layer stores errno values,
// except where the core tells Windows codes apart (ERROR_SHARING_VIOLATION
// from IsFileFree, ERROR_ALREADY_EXISTS from MoveFileA); ENOENT is 2, which is also
// ERROR_FILE_NOT_FOUND.
void SetLastErrorCode(DWORD code);

// The last error after GetExitCodeProcess on a job that did not exit by
// itself: this base with the signal's number, and CoreDumpedFlag when it
// dumped core. Bit 29 marks an application's own codes on Windows, so no
// errno value ever looks like one. FormatMessageA names the signal.
inline constexpr DWORD EndedBySignalError = 0x20000000;
inline constexpr DWORD CoreDumpedFlag = 0x100;
inline constexpr DWORD SignalNumberMask = 0xFF;
// The last error after GetExitCodeProcess on a job stopped at its time-out:
// this base with the time-out's seconds. FormatMessageA says it timed out.
inline constexpr DWORD TimedOutError = 0x10000000;
inline constexpr DWORD TimeOutSecondsMask = 0x0FFFFFFF;
void SetLastErrorFromErrno();
// The last error from MoveIntoFolder when the folder to move into lies in the
// tree of the folder that the file would leave. FormatMessageA says so.
inline constexpr DWORD IntoOwnTreeError = 0x30000000;

// A rename that never replaces what has the new name, as MoveFileA (which
// is this with both paths taken as given): each name relative to its open
// folder, or AT_FDCWD.
BOOL RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to);

// The notification's and the process's sides of WaitForSingleObject.
DWORD WaitForNotification(NotificationHandle& notification, DWORD milliseconds);
DWORD WaitForProcess(ProcessHandle& process, DWORD milliseconds);
void CloseNotification(NotificationHandle* notification);
void CloseProcess(ProcessHandle* process);

// The path of the file that standard error writes to when it lies inside
// `folder`'s tree, where each notice would start a pass; empty otherwise.
std::string NoticesFileInTree(const char* folder);

// Shows a warning when standard error is a file inside `folder`'s tree.
// Called before the tree is watched, so that the warning starts no pass.
void WarnWhenNoticesLandInTree(const char* folder);
