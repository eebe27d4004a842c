// One tool per drop folder. Two tools on one folder would each run every
// file that lands, side by side; a restart beside a job left from a tool
// killed outright would run that job's file again while it still runs.
//
// The tool takes an exclusive flock on a descriptor of the drop folder itself:
// flock works on folders, nothing is written into the folder, and the lock is
// on the folder's inode, so the same folder reached through a symlink or a
// bind mount is refused too. The kernel drops the lock when the last
// descriptor of it closes, however the tool ends.
//
// The jobs inherit that descriptor (it alone of the tool's). A job that
// outlives its tool (the tool was killed outright, so nobody stopped it, and a
// process the job started escaped the job's own end) keeps the folder taken
// until it ends, and a restart refuses instead of running its file beside it:
//
//   2026-03-01T14:05:09+01:00 /in: already watched by skorvel process 4242
//   2026-03-01T14:05:09+01:00 /in: a job of skorvel process 4242, which has
//       ended, still runs: process 4343 (convert)         (one line, cut here)
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

// The exit code when a job of an ended tool still holds the folder: the folder
// cannot be watched for now, and a service manager that restarts on failure
// tries again until the job has ended. A second tool on a folder that a living
// one watches ends with RefusedExitCode (2) instead: trying again would not help.
inline constexpr int FolderBusyExitCode = 1;

enum class FolderClaim {
    Taken,    // this tool holds the folder now, or it cannot be locked (no flock there)
    Watched,  // another tool watches it
    Busy,     // a job of a tool that has ended still holds it
};

// Takes the lock on `folder` (absolute), keeping its descriptor for the run.
// When another holds it, writes the line that says who and returns why; a
// folder that cannot be opened is Taken: the watch then says what is wrong.
FolderClaim ClaimDropFolder(const char* folder);

// The descriptor that holds the lock, or -1: the one a job inherits.
int DropFolderLockFd();

// True once the locked folder has been deleted. The descriptor keeps the
// deleted folder in use, and so holds back the inotify event that says it is
// gone (IN_DELETE_SELF comes when the last use ends); its link count of 0
// tells at once instead.
bool LockedFolderDeleted();

// The living process that watches `folder`: the one that took its lock, as
// /proc/locks names it; 0 when none holds it, or the one that took it has
// ended (a job it left may still hold it). Only reads: it takes no lock, so
// a tool starting meanwhile is never refused on its account.
pid_t FolderWatcher(const char* folder);

// The process that took the FLOCK lock on the inode `inode` of the device
// `major`:`minor`, as `procLocks` (the text of /proc/locks) lists it; 0 when
// none is listed.
pid_t FlockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                  unsigned long long inode);

// The line (with its line feed) that refuses a start on `folder` held by
// process `holder` (0: not known), which is still alive or has ended. Where
// it is not alive, `jobHolders` ("process 4343 (convert)", or empty where
// none could be seen) names the processes that hold the lock in its stead.
std::string FormatFolderTakenLine(const char* folder, pid_t holder, bool holderAlive,
                                  std::string_view jobHolders, std::time_t now);
