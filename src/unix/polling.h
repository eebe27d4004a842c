// Polling for the drop folders whose changes inotify cannot all see.
//
// inotify reports only what passes through this machine's own kernel. On a
// network file system (NFS, SMB) or a FUSE mount, another host or the FUSE
// daemon's own side changes files behind its back, so the change
// notification there also scans the tree at an interval, and readiness
// waits for a file's size and modification time to stand still, since a
// writer elsewhere holds no descriptor that this machine could see.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <span>
#include <string>

#include "platform/platform.h"
#include "unix/tree_scan.h"

// Unless the user sets the interval, the drop folder's own entries (the
// files that jobs run on) are scanned every this many milliseconds, and so is
// the rest of the tree as long as it is small (see bench/README.md).
inline constexpr DWORD DefaultPollIntervalMs = 2000;
// Without a forced interval, the pause after a scan of one part of the tree
// is at least this many times the processor time that its recent scans
// typically took: 1/601 + 1/301 of a core at most (0.17 % + 0.33 % = 0.5 %),
// which leaves the idle loop's own wake-ups (0.1 to 0.4 % of a core on a
// busy virtual machine) room under 1 %. The tree below the drop folder gets
// the larger share: it is where a large tree lies. A folder of a few hundred
// entries is never stretched; 10,000 files below it on a FUSE mount are
// scanned every 10 to 35 s here, depending on the load, while the drop
// folder's own entries still are every 2 s.
inline constexpr int PausePerTopScanCost = 600;
inline constexpr int PausePerBelowScanCost = 300;
// The typical cost is the median of this many recent scans: one scan slowed
// by the machine's load (ten times the usual, now and then, on a busy host)
// must not put the next one off by minutes, while a tree that grew large
// stretches the pause from its third scan on.
inline constexpr std::size_t ScanCostsKept = 5;

// The pause before the next scan: `interval`, or `pausePerCost` times the
// median of `recentCosts` (the processor time of the last few scans, at most
// ScanCostsKept) when that is longer. No costs: the interval.
std::chrono::milliseconds PauseAfterScan(std::chrono::milliseconds interval, int pausePerCost,
                                         std::span<const std::chrono::nanoseconds> recentCosts);

// An interval the user forces is kept however much its scans cost, so the
// tool tells what they cost once it is more than this share of a core
// (percent), measured over the first ScanCostWindowScans scans or the first
// ScanCostWindow, whichever ends first.
inline constexpr double ScanCostTold = 1.0;
inline constexpr int ScanCostWindowScans = 10;
inline constexpr std::chrono::seconds ScanCostWindow{30};

// Makes every change notification made from now on poll, on any file system,
// every `intervalMs` (at least 1), and readiness there judge by stability.
// 0 goes back to polling only where the file system needs it. With
// `tellCost`, a forced interval whose scans cost more than ScanCostTold says
// so once on standard error (FormatScanCostLine).
void ForcePolling(DWORD intervalMs, bool tellCost = false);

// The line that tells what scanning `folder` every `intervalMs` costs:
//   2026-03-01T14:05:32+01:00 /in: scanning the tree every 2000 ms costs
//   5.5 % of a core; without --poll the tool picks its own pace
// (one line, cut here), line feed included.
std::string FormatScanCostLine(const char* folder, DWORD intervalMs, double percent,
                               std::time_t now);

// True when `path` lies on a file system whose changes by others inotify
// cannot see (see the list in polling.cpp), or polling is forced. A
// path whose file system cannot be asked is taken as seen.
bool NeedsPolling(const char* path);

// The scans of one part of the tree: the last summary and when the next is due.
struct PartScans {
    using Clock = std::chrono::steady_clock;
    TreePart part = TreePart::Top;
    int pausePerCost = PausePerTopScanCost;
    Clock::time_point due{};
    std::array<std::chrono::nanoseconds, ScanCostsKept> costs{};  // a ring of recent scans'
    std::size_t scans = 0;                                        // scans made, for the ring
    TreeSummary last{};
    std::chrono::nanoseconds lastCost{};  // the last scan's, the first one's too
};

// The scans' own processor time against the wall time since polling
// started, while the window that judges a forced interval is open.
struct ScanCost {
    bool open = false;
    PartScans::Clock::time_point since{};
    std::chrono::nanoseconds spent{};
    int scans = 0;
};

// The polling side of one change notification.
struct PollState {
    using Clock = PartScans::Clock;
    bool on = false;
    bool forced = false;     // the interval is the user's: never stretched
    bool signalled = false;  // a scan found a change not yet rearmed
    std::chrono::milliseconds interval{DefaultPollIntervalMs};
    PartScans top{TreePart::Top, PausePerTopScanCost};
    PartScans below{TreePart::Below, PausePerBelowScanCost};
    ScanCost cost;  // of a forced interval only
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
