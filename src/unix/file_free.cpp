// The hold test on POSIX (IsFileFree): does no other process have the file
// open for writing?
//
// POSIX has no open that others' opens can refuse, as Windows' sharing modes
// do, and renaming a file to its own name always succeeds, even while a
// writer is busy with it, so it would tell nothing: the file is neither
// renamed nor changed. Instead, in this order, the first that can tell answers:
//   1. a read lease: the kernel refuses one (EAGAIN) while any descriptor is
//      open for writing on the file, whoever holds it; taken and dropped at
//      once. Allowed on the tool's own files, or with CAP_LEASE.
//   2. a scan of /proc/*/fd for a descriptor on the same file whose flags
//      allow writing. It can tell only where it may look at every process:
//      as root (as a rule), in the first PID namespace, /proc without hidepid.
//   3. the open/close accounting of the drop folder: a file whose last
//      reported open has not been closed is held, by a reader or a writer.
//   4. nothing else can tell (a tool that is not root, another user's file):
//      the file is taken as free only once its size and times have stayed
//      unchanged for a quiet period. Never free without evidence.
// On a file system that other hosts write to (a polled one, see
// polling.h), none of the first three can see their writers: a file
// that they find free must also have kept its size and times, as the server
// has them, over one readiness interval.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "unix/errors.h"
#include "unix/open_accounting.h"
#include "unix/polling.h"
#include "unix/readiness.h"
#include "unix/writer_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longer than the coarsest time stamps of the file systems a drop folder may
// be on (FAT's 2 s), so that a writer that goes on writing always shows a
// change within it; six of readiness's 500 ms polls.
constexpr auto QuietPeriod = std::chrono::seconds(3);
// Where more opens than closes were counted but the last was a close, a
// reader came and went while someone else may still hold the file. The count
// can be off (the kernel folds alike events), so this waits long, not for ever.
constexpr auto LongQuietPeriod = std::chrono::seconds(60);
bool MayTakeLease(const struct stat& file)
{
    if (file.st_uid == geteuid()) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities{};
    if (syscall(SYS_capget, &header, capabilities.data()) != 0) {
        return true;  // cannot tell: the lease itself will say
    }
    return (capabilities[CAP_TO_INDEX(CAP_LEASE)].effective & CAP_TO_MASK(CAP_LEASE)) != 0;
}

Writers LeaseTest(const char* path, const struct stat& expected)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Writers::Unknown;  // no right to read it, say: the scan can still look
    }
    struct stat status {};
    Writers answer = Writers::Unknown;
    if (fstat(fd, &status) == 0 && status.st_dev == expected.st_dev &&
        status.st_ino == expected.st_ino) {
        if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            fcntl(fd, F_SETLEASE, F_UNLCK);
            answer = Writers::None;
        } else if (errno == EAGAIN) {
            answer = Writers::Some;
        }
    }
    close(fd);
    return answer;
}

// Steps 3 and 4 above, for a file whose writers nothing could look at. The
// file is watched for quiet even while it is seen open, so that one left
// unchanged by a writer that paused and then closed it is free at once.
Writers JudgeUnseen(const char* path, const struct stat& file)
{
    Readiness& readiness = ReadinessMemory();
    const SeenOpens seen = readiness.opens.SeenOpensOf(path);
    const Clock::duration period =
        seen == SeenOpens::Outnumbered ? Clock::duration(LongQuietPeriod) : QuietPeriod;
    const bool quiet = readiness.quiet.UnchangedFor(file, period);
    return quiet && seen != SeenOpens::StillOpen ? Writers::None : Writers::Some;
}

// The file's attributes as the server (or FUSE daemon) has them now, not as
// this client cached them: FUSE keeps them 1 s, NFS 3 to 60 s, long enough
// for two readings 500 ms apart to agree while another host writes.
void ReadFreshStatus(const char* path, struct stat& file)
{
    struct statx fresh {};
    if (statx(AT_FDCWD, path, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) == 0) {
        file.st_size = static_cast<off_t>(fresh.stx_size);
        file.st_mtim = {fresh.stx_mtime.tv_sec, fresh.stx_mtime.tv_nsec};
        file.st_ctim = {fresh.stx_ctime.tv_sec, fresh.stx_ctime.tv_nsec};
    }
}

}  // namespace

// Nonzero when no other process has the file open for writing; zero with
// ERROR_SHARING_VIOLATION while one does (or may), with ERROR_FILE_NOT_FOUND
// when the file is gone, or with the errno when it cannot be looked at. A
// folder or other non-file has no writers: it is free, and the open for
// reading then turns it away.
BOOL IsFileFree(LPCSTR fullPath, DWORD quietMs)
{
    struct stat file {};
    if (stat(fullPath, &file) != 0) {
        SetLastErrorCode(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                             : static_cast<DWORD>(errno));
        return FALSE;
    }
    if (!S_ISREG(file.st_mode)) {
        return TRUE;
    }
    // Every judgement below then compares the server's attributes, never a
    // mix of cached and fresh ones. Where they cannot be had, the cached ones
    // still show a writer, only later.
    const bool othersWrite = NeedsPolling(fullPath);
    if (othersWrite) {
        ReadFreshStatus(fullPath, file);
    }
    // A lease that would be refused is not tried: its open and close would
    // show in the accounting as the last ones, hiding a writer's open.
    Writers writers = MayTakeLease(file) ? LeaseTest(fullPath, file) : Writers::Unknown;
    if (writers == Writers::Unknown) {
        writers = ScanOtherProcesses(file);
    }
    if (writers == Writers::Unknown) {
        writers = JudgeUnseen(fullPath, file);
    }
    // A file that this machine sees no writer of, on a file system that
    // others write to: free once its size and times stood still for the
    // quiet period, so that a writer elsewhere that wrote within it is seen
    // by its traces. The first look starts the period, so even a period of
    // 0 takes two alike readings, one readiness poll apart.
    if (writers == Writers::None && othersWrite &&
        !ReadinessMemory().quiet.UnchangedFor(file, std::chrono::milliseconds(quietMs))) {
        writers = Writers::Some;
    }
    if (writers == Writers::None) {
        return TRUE;
    }
    SetLastErrorCode(ERROR_SHARING_VIOLATION);
    return FALSE;
}
