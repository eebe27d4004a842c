// What the POSIX layer's parts share and no one else sees: its handles (see
// posix_handles.h), the last error, the quit signals, the jobs' table and the
// notices' knowledge of the listing. A part that needs one of them alone
// includes that one's own header.
#pragma once

#include <string>

#include "platform/platform.h"
#include "unix/errors.h"
#include "unix/job_table.h"
#include "unix/posix_handles.h"
#include "unix/quit_signals.h"

// Whether `path` is a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

// The program file for a job's first argument, as every job start finds it:
// a name with a slash as it stands (relative to the tool's working folder,
// never the job's, which is the drop folder), a bare name searched on PATH
// for an executable file. Empty, with errno set, when there is none. A name
// with a slash is not checked: execve says why, if it cannot be run.
std::string FindProgram(const std::string& name);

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
