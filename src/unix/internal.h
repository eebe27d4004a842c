// What the POSIX layer's parts share and no one else sees: its handles (see
// posix_handles.h), the last error, the quit signals, the jobs' table, the
// finding of a job's program, the waits and closes of each kind of handle,
// and the notices' knowledge of the listing. A part that needs one of them
// alone includes that one's own header.
#pragma once

#include <string>

#include "platform/platform.h"
#include "unix/errors.h"
#include "unix/find_program.h"
#include "unix/job_table.h"
#include "unix/posix_handles.h"
#include "unix/quit_signals.h"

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
