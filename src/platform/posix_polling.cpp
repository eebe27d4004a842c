// Which file systems are polled, and the timing of the scans.

#include "platform/posix_polling.h"

#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <array>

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

DWORD forcedIntervalMs = 0;  // 0: not forced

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

// Scans, and sets when the next scan is due: the interval after this one
// ended, stretched (unless forced) to keep scans at 1 % of the processor.
TreeSummary ScanAndSchedule(PollState& poll, const char* folder)
{
    const auto cpuBefore = ThreadCpuTime();
    TreeSummary summary = poll.scanner.Scan(folder);
    auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(poll.interval);
    if (!poll.forced) {
        const auto cost = ThreadCpuTime() - cpuBefore;
        pause = std::max(
            pause, std::chrono::duration_cast<std::chrono::milliseconds>(cost * PausePerScanCost));
    }
    poll.due = PollState::Clock::now() + pause;
    return summary;
}

}  // namespace

void ForcePolling(DWORD intervalMs)
{
    forcedIntervalMs = intervalMs;
}

bool NeedsPolling(const char* path)
{
    unsigned long type = 0;
    if (forcedIntervalMs != 0) {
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
    poll.forced = forcedIntervalMs != 0;
    poll.interval =
        std::chrono::milliseconds(poll.forced ? forcedIntervalMs : DefaultPollIntervalMs);
    poll.last = ScanAndSchedule(poll, folder);
}

bool ScanWhenDue(PollState& poll, const char* folder, bool& topGone)
{
    if (!poll.on || PollState::Clock::now() < poll.due) {
        return false;
    }
    const TreeSummary summary = ScanAndSchedule(poll, folder);
    topGone = summary.topMissing;
    if (summary == poll.last) {
        return false;
    }
    poll.last = summary;
    poll.signalled = true;
    return true;
}

int MillisecondsUntilScan(const PollState& poll, int most)
{
    if (!poll.on) {
        return most;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(poll.due - PollState::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, most));
}
