#pragma once

#include "startup/settings.h"

// Watches the drop folder and its subfolders until the tool is to end. Each
// change starts a pass over the folder's listing: names that begin with a dot
// are passed over, the stop marker, a file named "close!" (any case), ends the
// run, and every other entry goes through readiness to its job. Files already
// there at start wait for the first change, unless the settings ask for a pass
// at start. A quit message ends the run at once while it idles, and after the
// job's judgement when the job's wait took it.
// Returns the tool's exit code: WatchStoppedExitCode on the stop marker or a
// quit message, WatchLostExitCode (after a notice with the platform's reason)
// when the folder cannot be watched, or the stop marker cannot be deleted.
int WatchFolder(const Settings& settings);

inline constexpr int WatchStoppedExitCode = 0;
inline constexpr int WatchLostExitCode = 1;
