#pragma once

#include "job/file_identity.h"

// BadName: the platform refuses the name itself, as Windows does for a name
// that the listing could only give with a `?` for a character outside the
// system's code page. Such a file can never be run; the caller says so.
enum class Readiness { Ready, Skip, BadName };

// Holds the caller until no other process holds the file at `fullPath` and
// its size has stayed the same over 500 ms, then answers Ready. Answers Skip,
// without a notice, for a file that is gone, a folder, a file the tool may not
// read, or one it may not rename (waiting could never end then). Polls every
// 500 ms with no time-out while the file is held or still growing. On Ready,
// `identity` is the file as it was last measured, so that only the file that
// the job ran on is ever deleted.
Readiness WaitUntilSettled(const char* fullPath, FileIdentity& identity);
