// Whether another process has a file open for writing, as the POSIX layer's
// ways of looking can tell.
#pragma once

#include <sys/stat.h>

// Unknown: this way of looking cannot tell; never read as None.
enum class Writers { None, Some, Unknown };

// Looks through /proc/*/fd of every process but the tool for a descriptor on
// `file` (same device and inode) opened for writing. Some as soon as one is
// found. None only when every process could be looked at: a process whose
// descriptors may not be read (another user's, for a tool that is not root),
// processes that /proc hides (hidepid) and processes outside the tool's PID
// namespace make it Unknown. A process that ends meanwhile does not count.
Writers ScanOtherProcesses(const struct stat& file);
