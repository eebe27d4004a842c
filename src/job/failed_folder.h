#pragma once

#include "startup/settings.h"

// Moves the file at `fullPath`, listed as `name`, into the failed folder
// (Settings::FailedFolder, opened at start; FailedDir names it) under its own
// name, or, when that is taken there, under the first of "name.1",
// "name.2"... up to "name.999" that is free. A file already there is never
// replaced: each try is one move, which fails rather than replace, so no
// other process can slip a file in between a look and the move; nor is a
// file ever moved into the drop folder's tree. Moved, with the new path in
// `movedTo`; NotMoved, with the reason as last error (every name taken:
// ERROR_ALREADY_EXISTS); or TooLong when the new path would not fit a
// TextBuffer.
enum class FailedMove { Moved, NotMoved, TooLong };
FailedMove MoveToFailedFolder(const Settings& settings, const char* fullPath, const char* name,
                              TextBuffer& movedTo);
