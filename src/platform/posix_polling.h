// Polling for the drop folders whose changes inotify cannot all see.
//
// inotify reports only what passes through this machine's own kernel. On a
// network file system (NFS, SMB) or a FUSE mount, another host or the FUSE
// daemon's own side changes files behind its back, so the change
// notification there also scans the tree at an interval, and readiness
// waits for a file's size and modification time to stand still, since a
// writer elsewhere holds no descriptor that this machine could see.
#pragma once

#include <chrono>

#include "platform/platform.h"
#include "platform/posix_tree_scan.h"

// With no file system known to need it, scans start this long after the
// previous one ended: a few thousand entries scan in well under 1 % of it.
inline constexpr DWORD DefaultPollIntervalMs = 2000;
// Without a forced interval, the pause after a scan is at least this many
// times the processor time the scan took: a large tree or a slow file system
// then costs at most 1/151 of a core (0.66 %), which leaves the idle loop's
// own wake-ups room under 1 %. A 10,000-file tree on a FUSE mount takes 40 to
// 70 ms of processor time to scan here (now and then ten times that), so it
// is scanned every 6 to 10 s (or less often) instead of every 2 s.
inline constexpr int PausePerScanCost = 150;

// Makes every change notification made from now on poll, on any file system,
// every `intervalMs` (at least 1), and readiness there judge by stability.
// 0 goes back to polling only where the file system needs it.
void ForcePolling(DWORD intervalMs);

// True when `path` lies on a file system whose changes by others inotify
// cannot see (see the list in posix_polling.cpp), or polling is forced. A
// path whose file system cannot be asked is taken as seen.
bool NeedsPolling(const char* path);

// The polling side of one change notification.
struct PollState {
    using Clock = std::chrono::steady_clock;
    bool on = false;
    bool forced = false;     // the interval is the user's: never stretched
    bool signalled = false;  // a scan found a change not yet rearmed
    std::chrono::milliseconds interval{DefaultPollIntervalMs};
    Clock::time_point due{};
    TreeSummary last{};
    TreeScanner scanner;
};

// Sets polling up for a notification of `folder`: decides whether it polls
// and takes the first scan, against which later ones compare.
void StartPolling(PollState& poll, const char* folder);

// Scans when a scan is due and tells whether it found the tree changed
// (then `poll.signalled` is set). Sets `topGone` when the folder itself has
// disappeared.
bool ScanWhenDue(PollState& poll, const char* folder, bool& topGone);

// The milliseconds from now until the next scan is due (0 when it is due),
// capped at `most`; `most` when the notification does not poll.
int MillisecondsUntilScan(const PollState& poll, int most);
