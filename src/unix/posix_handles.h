// The records behind the HANDLEs that the POSIX layer gives out.
//
// Every HANDLE that the layer gives out points at one of the records below;
// the kind tag lets CloseHandle and WaitForSingleObject tell them apart. The
// core never looks inside a handle, and only ever passes back handles that
// this layer made.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "unix/job_output.h"
#include "unix/output_tail.h"
#include "unix/polling.h"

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
    // The end of that output, as it came; null where it is not read. It
    // outlives the handle until the job's end is told (see KeepOutputTail).
    std::unique_ptr<OutputTail> tail;
    // The time-out: 0 seconds, none. Once it has passed, the job is stopped
    // and `timedOut` set; its exit code then counts for nothing.
    DWORD timeoutSeconds = 0;
    std::chrono::steady_clock::time_point deadline{};
    bool timedOut = false;
};
