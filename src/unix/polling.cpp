// Which file systems are polled, and the timing of the scans.

#include "unix/polling.h"

#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/readiness.h"

namespace {

// statfs's f_type of the file systems on which inotify sees only this
// machine's own changes: those whose files other machines (or a daemon, for
// FUSE) change directly. Local disk file systems are left out: every change
// to them goes through this kernel.
constexpr std::array<unsigned long, 16> UnseenWritersFileSystems{
    0x6969,      // NFS (v2, v3, v4)
    0x517B,      // SMB (the old smbfs)
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2/3 (cifs.ko's newer magic)
    0x65735546,  // FUSE: sshfs, rclone, cloud drives, bindfs, virtiofs, GlusterFS, s3fs
    0x01021997,  // 9P: WSL's Windows drives, QEMU shares
    0x5346414F,  // AFS (OpenAFS)
    0x6B414653,  // AFS (the kernel's kAFS)
    0x00C36400,  // Ceph
    0x0BD00BD0,  // Lustre
    0x47504653,  // IBM GPFS / Spectrum Scale
    0x73757245,  // Coda
    0x7461636F,  // OCFS2: a shared disk that other nodes write
    0x01161970,  // GFS2: the same
    0x786F4256,  // VirtualBox shared folders: the host writes them
    0x19830326,  // BeeGFS
};

// NFS clients keep a file's attributes for 3 to 60 s and a folder's for 30
// to 60 s (acregmin..acdirmax), longer than a scan interval: its scans ask the
// server afresh. The other clients' caches lapse within about a second
// (FUSE's and SMB's default), or are kept coherent by the server.
constexpr unsigned long NfsType = 0x6969;

// The file system type of `path` (statfs's f_type), or false when it cannot be asked.
bool FileSystemType(const char* path, unsigned long& type)
{
    struct statfs status {};
    if (statfs(path, &status) != 0) {
        return false;
    }
    type = static_cast<unsigned long>(status.f_type) & 0xFFFFFFFFUL;
    return true;
}

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Scans one part, and sets when it is next due: the interval after this scan
// ended, stretched (unless forced) to keep scans under 1 % of the processor.
// True when the part changed since its last scan. The first scan's cost is
// not kept: it fills the client's caches (on FUSE the kernel makes an inode
// for every entry) and costs several times as much as the scans after it.
bool ScanPart(PollState& poll, PartScans& scans, const char* folder, bool& topGone,
              bool first = false)
{
    const auto cpuBefore = ThreadCpuTime();
    const TreeSummary summary = poll.scanner.Scan(folder, scans.part);
    scans.lastCost = ThreadCpuTime() - cpuBefore;
    if (!first) {
        scans.costs[scans.scans % scans.costs.size()] = scans.lastCost;
        ++scans.scans;
    }
    const std::size_t kept = std::min(scans.scans, scans.costs.size());
    scans.due = PollState::Clock::now() +
                (poll.forced ? poll.interval
                             : PauseAfterScan(poll.interval, scans.pausePerCost,
                                              std::span(scans.costs).first(kept)));
    topGone = topGone || summary.topMissing;
    const bool changed = summary != scans.last;
    scans.last = summary;
    return changed;
}

// Adds one round of scans to the window that judges a forced interval, and
// once the window is full tells what the scans cost when that is too much.
// The window opens after the scans made at start, which the pauses leave out
// too: they fill the caches and cost more than the interval's own scans.
void WeighForcedScans(PollState& poll, const char* folder, std::chrono::nanoseconds spent)
{
    ScanCost& cost = poll.cost;
    if (!cost.open) {
        return;
    }
    cost.spent += spent;
    ++cost.scans;
    const auto wall = PollState::Clock::now() - cost.since;
    if (cost.scans < ScanCostWindowScans && wall < ScanCostWindow) {
        return;
    }
    cost.open = false;
    const double percent = 100.0 * std::chrono::duration<double>(cost.spent).count() /
                           std::max(std::chrono::duration<double>(wall).count(), 1e-9);
    PollingChoices& choices = ReadinessMemory().polling;
    if (percent > ScanCostTold && choices.tellScanCost && !choices.scanCostTold) {
        choices.scanCostTold = true;
        WriteStampedLine("polling", folder,
                         FormatScanCostLine(folder, static_cast<DWORD>(poll.interval.count()),
                                            percent, std::time(nullptr)));
    }
}

}  // namespace

void ForcePolling(DWORD intervalMs, bool tellCost)
{
    PollingChoices& choices = ReadinessMemory().polling;
    choices.forcedIntervalMs = intervalMs;
    choices.tellScanCost = tellCost;
}

std::string FormatScanCostLine(const char* folder, DWORD intervalMs, double percent,
                               std::time_t now)
{
    std::array<char, 64> figure{};
    std::snprintf(figure.data(), figure.size(), "%lu ms costs %.1f %% of a core",
                  static_cast<unsigned long>(intervalMs), percent);
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(folder);
    line += ": scanning the tree every ";
    line += figure.data();
    line += "; without --poll the tool picks its own pace\n";
    return line;
}

std::chrono::milliseconds PauseAfterScan(std::chrono::milliseconds interval, int pausePerCost,
                                         std::span<const std::chrono::nanoseconds> recentCosts)
{
    if (recentCosts.empty() || recentCosts.size() > ScanCostsKept) {
        return interval;
    }
    std::array<std::chrono::nanoseconds, ScanCostsKept> sorted{};
    const auto end = std::copy(recentCosts.begin(), recentCosts.end(), sorted.begin());
    std::sort(sorted.begin(), end);
    // Of an even count the lower middle: of the first two scans, the cheaper.
    const auto typical = sorted[(recentCosts.size() - 1) / 2];
    return std::max(interval, std::chrono::ceil<std::chrono::milliseconds>(typical * pausePerCost));
}

bool NeedsPolling(const char* path)
{
    unsigned long type = 0;
    if (ReadinessMemory().polling.forcedIntervalMs != 0) {
        return true;
    }
    if (!FileSystemType(path, type)) {
        return false;
    }
    return std::find(UnseenWritersFileSystems.begin(), UnseenWritersFileSystems.end(), type) !=
           UnseenWritersFileSystems.end();
}

void StartPolling(PollState& poll, const char* folder)
{
    poll.on = NeedsPolling(folder);
    if (!poll.on) {
        return;
    }
    unsigned long type = 0;
    poll.scanner = TreeScanner(FileSystemType(folder, type) && type == NfsType);
    const DWORD forcedIntervalMs = ReadinessMemory().polling.forcedIntervalMs;
    poll.forced = forcedIntervalMs != 0;
    poll.interval =
        std::chrono::milliseconds(poll.forced ? forcedIntervalMs : DefaultPollIntervalMs);
    bool topGone = false;
    ScanPart(poll, poll.top, folder, topGone, true);
    ScanPart(poll, poll.below, folder, topGone, true);
    poll.cost = ScanCost{};
    poll.cost.open = poll.forced;
    poll.cost.since = PollState::Clock::now();
}

bool ScanWhenDue(PollState& poll, const char* folder, bool& topGone)
{
    if (!poll.on) {
        return false;
    }
    const auto now = PollState::Clock::now();
    bool scanned = false;
    bool changed = false;
    std::chrono::nanoseconds spent{};
    for (PartScans* scans : {&poll.top, &poll.below}) {
        if (now >= scans->due) {
            scanned = true;
            changed = ScanPart(poll, *scans, folder, topGone) || changed;
            spent += scans->lastCost;
        }
    }
    if (scanned) {
        WeighForcedScans(poll, folder, spent);
    }
    poll.signalled = poll.signalled || changed;
    return changed;
}

int MillisecondsUntilScan(const PollState& poll, int most)
{
    if (!poll.on) {
        return most;
    }
    const auto due = std::min(poll.top.due, poll.below.due);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - PollState::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, most));
}
