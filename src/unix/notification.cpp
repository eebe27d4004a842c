// Change notification on POSIX: one inotify instance watching the drop folder
// and every folder below it.
//
// inotify watches single folders, so the tree is walked at the start and each
// folder that appears later (created, moved in, renamed) is walked and added
// when its event is read. The handle is signalled while events are pending;
// WaitForSingleObject only polls, FindNextChangeNotification reads them.
//
// On a file system where others change files behind this kernel's back
// (see polling.h), the wait also scans the tree when a scan is due: a
// scan that differs from the one before signals the handle, until
// FindNextChangeNotification. inotify still reports local changes at once.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "unix/folder_lock.h"
#include "unix/internal.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"
#include "unix/readiness.h"

namespace {

// Names created, deleted or moved; content written or closed after writing;
// and times set (touch), which Windows reports as a last-write change. Opens,
// reads and plain closes are left out: the tool's own readiness tests and the
// jobs' reads would otherwise wake it for ever.
constexpr std::uint32_t ChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
// Below the drop folder symbolic links are not followed: a link to a folder
// elsewhere is not part of the tree (and could make it endless).
constexpr std::uint32_t SubfolderMask = ChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::uint32_t RootMask = ChangeMask | IN_ONLYDIR;

// Reading stops after this many buffers even if events keep coming (a busy
// writer); what is left signals the next wait.
constexpr int MostReadsPerRearm = 64;

bool IsFolderEntry(int parentFd, const dirent& entry)
{
    if (entry.d_type == DT_DIR) {
        return true;
    }
    if (entry.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat status {};
    return fstatat(parentFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

bool IsDotOrDotDot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Watches `top` and every folder below it. Folders that cannot be watched
// (gone meanwhile, no permission, the watch limit reached) are left out.
// Watching a folder twice gives back the same watch.
void WatchTree(NotificationHandle& notification, const std::string& top)
{
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        // The drop folder itself may be reached through a symbolic link: the user named it.
        const std::uint32_t mask = folder == notification.root ? RootMask : SubfolderMask;
        const int wd = inotify_add_watch(notification.inotifyFd, folder.c_str(), mask);
        if (wd < 0) {
            continue;
        }
        notification.folders[wd] = folder;
        DIR* stream = opendir(folder.c_str());
        if (stream == nullptr) {
            continue;
        }
        while (const dirent* entry = readdir(stream)) {
            if (!IsDotOrDotDot(entry->d_name) && IsFolderEntry(dirfd(stream), *entry)) {
                pending.push_back(folder + '/' + entry->d_name);
            }
        }
        closedir(stream);
    }
}

// Stops watching `top` and every folder below it (a folder moved away or
// under a new name: its recorded paths are no longer true).
void UnwatchTree(NotificationHandle& notification, const std::string& top)
{
    const std::string below = top + '/';
    for (auto it = notification.folders.begin(); it != notification.folders.end();) {
        if (it->second == top || it->second.compare(0, below.size(), below) == 0) {
            inotify_rm_watch(notification.inotifyFd, it->first);
            it = notification.folders.erase(it);
        } else {
            ++it;
        }
    }
}

// Keeps the set of watched folders in step with one event.
void FollowEvent(NotificationHandle& notification, const inotify_event& event)
{
    // The watch follows the folder's inode, not its name: once the drop folder
    // itself is deleted, moved or unmounted, nothing that happens at its name
    // can be seen any more.
    constexpr std::uint32_t SelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
    if (event.wd == notification.rootWatch && (event.mask & SelfGone) != 0) {
        notification.rootLost = true;
    }
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost, folder creations perhaps among them: walk again.
        WatchTree(notification, notification.root);
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        notification.folders.erase(event.wd);
        return;
    }
    if ((event.mask & IN_ISDIR) == 0 || event.len == 0) {
        return;
    }
    const auto parent = notification.folders.find(event.wd);
    if (parent == notification.folders.end()) {
        return;
    }
    const std::string path = parent->second + '/' + event.name;
    if ((event.mask & IN_MOVED_FROM) != 0) {
        UnwatchTree(notification, path);
    } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        WatchTree(notification, path);
    }
}

}  // namespace

// Watches `lpPathName` and (always) the folders below it; the filter's
// meaning is fixed (see ChangeMask). Fails with errno as the last error when
// the path is not a folder that can be watched. What the watch alone cannot
// see is set up with it, in its handle's lifetime: the scans where others
// change files behind this kernel's back, and the accounting of opens that
// the hold test reads.
HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR lpPathName, BOOL, DWORD)
{
    // Before anything is watched, so that the warning itself starts no pass.
    WarnWhenNoticesLandInTree(lpPathName);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto* notification = new NotificationHandle{
        {HandleKind::Notification}, fd, lpPathName, {}, -1, false, false, {}, false};
    // The first scan before anything is watched: a change made between the
    // two is then either in the scan or found by the next one.
    StartPolling(notification->poll, lpPathName);
    notification->rootWatch = inotify_add_watch(fd, lpPathName, RootMask);
    if (notification->rootWatch < 0) {
        SetLastErrorFromErrno();
        CloseNotification(notification);
        return INVALID_HANDLE_VALUE;
    }
    WatchTree(*notification, notification->root);
    // From now on the opens of files that arrive in the drop folder are seen.
    notification->accountsOpens = ReadinessMemory().opens.Begin(lpPathName);
    return notification;
}

// Reads and drops the pending events, watching the folders they announce,
// and notes whether they all came from folders below the drop folder. Fails
// with ENOENT once the drop folder itself is gone (deleted, moved away or
// unmounted): the notification can never be signalled for it again.
BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle)
{
    auto& notification = *static_cast<NotificationHandle*>(hChangeHandle);
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    // A scan's change, a lost event or one left unread may be anywhere.
    bool onlyBelow = !notification.poll.signalled;
    bool anyRead = false;
    bool allRead = false;
    for (int reads = 0; reads < MostReadsPerRearm; ++reads) {
        const ssize_t got = read(notification.inotifyFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            allRead = got < 0 && errno == EAGAIN;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            FollowEvent(notification, *event);
            anyRead = true;
            onlyBelow = onlyBelow && event->wd != notification.rootWatch &&
                        (event->mask & IN_Q_OVERFLOW) == 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    notification.changedOnlyBelow = onlyBelow && anyRead && allRead && !notification.rootLost;
    notification.poll.signalled = false;
    if (notification.rootLost) {
        SetLastErrorCode(ENOENT);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle)
{
    if (hChangeHandle == nullptr || hChangeHandle == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    CloseNotification(static_cast<NotificationHandle*>(hChangeHandle));
    return TRUE;
}

void CloseNotification(NotificationHandle* notification)
{
    if (notification->accountsOpens) {
        ReadinessMemory().opens.End();
    }
    close(notification->inotifyFd);
    delete notification;
}

// Signalled while events are pending or a scan found a change; nothing is
// consumed. A quit signal ends the wait early as a time-out, so that the idle
// loop looks at its queue at once. A scan that falls due within the wait is
// taken then, and a change it finds ends the wait early. Lines that wait for
// standard error go out as it makes room.
DWORD WaitForNotification(NotificationHandle& notification, DWORD milliseconds)
{
    ReadinessMemory().opens.Read();  // while idle, so that its queue never overflows
    if (notification.poll.signalled) {
        return WAIT_OBJECT_0;
    }
    const auto end = PollState::Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - PollState::Clock::now());
        const int timeout = MillisecondsUntilScan(
            notification.poll, static_cast<int>(std::max<long long>(left.count(), 0)));
        // The jobs that run meanwhile (more than one at a time) have their
        // output read, and one that ends cuts the wait short to be judged.
        std::array<pollfd, 3 + 2 * MostJobsAtOnce> fds{{{notification.inotifyFd, POLLIN, 0},
                                                        {QuitSignalFd(), POLLIN, 0},
                                                        {PendingStandardErrorFd(), POLLOUT, 0}}};
        const std::size_t polled = AddJobFds(fds.data(), 3, true, nullptr);
        const int ready = poll(fds.data(), polled, timeout);
        if (ready < 0) {
            return errno == EINTR ? WAIT_TIMEOUT : WAIT_FAILED;
        }
        if (fds[2].revents != 0) {
            FlushStandardError();
        }
        if (ready > 0 && ServiceJobFds(fds.data(), 3, polled)) {
            return WAIT_TIMEOUT;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return WAIT_OBJECT_0;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return WAIT_TIMEOUT;
        }
        if (ready == 0 && LockedFolderDeleted()) {
            notification.rootLost = true;  // the rearm reports it
            return WAIT_OBJECT_0;
        }
        bool topGone = false;
        if (ScanWhenDue(notification.poll, notification.root.c_str(), topGone)) {
            // The folder vanished from another host's side: no inotify event
            // tells, so the rearm reports it.
            notification.rootLost = notification.rootLost || topGone;
            return WAIT_OBJECT_0;
        }
        if (PollState::Clock::now() >= end) {
            return WAIT_TIMEOUT;
        }
    }
}

bool ChangedOnlyBelow(HANDLE notification)
{
    return static_cast<const NotificationHandle*>(notification)->changedOnlyBelow;
}
