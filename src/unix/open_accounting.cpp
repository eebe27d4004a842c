// Open/close accounting on POSIX: an inotify instance of its own on the drop
// folder, apart from the change notification's, whose events leave opens and
// closes out so that reading a file never wakes the tool.
//
// Per name it keeps the opens counted less the closes, and whether the last
// of them was an open. A name that is created, deleted or moved starts afresh
// (a rename within the folder carries its count along). After an overflow of
// the kernel's queue nothing is known of any name until new events come.

#include "unix/open_accounting.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::uint32_t AccountingMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

constexpr int MostReadsPerCall = 64;

}  // namespace

void OpenAccounting::Forget(const std::string& name)
{
    names_.erase(name);
}

void OpenAccounting::CountOpen(const std::string& name)
{
    Opens& opens = names_[name];
    ++opens.count;
    opens.lastWasOpen = true;
}

// A close of an open made before the accounting began is not counted.
void OpenAccounting::CountClose(const std::string& name)
{
    const auto found = names_.find(name);
    if (found == names_.end()) {
        return;
    }
    found->second.lastWasOpen = false;
    if (--found->second.count <= 0) {
        names_.erase(found);
    }
}

void OpenAccounting::MoveAway(const std::string& name, std::uint32_t cookie)
{
    const auto found = names_.find(name);
    movedCookie_ = cookie;
    moved_ = found != names_.end() ? found->second : Opens{};
    if (found != names_.end()) {
        names_.erase(found);
    }
}

// A file moved in from elsewhere may have been opened there: only a rename
// within the folder (the same cookie) keeps what was seen.
void OpenAccounting::MoveIn(const std::string& name, std::uint32_t cookie)
{
    if (cookie == movedCookie_ && moved_.count > 0) {
        names_[name] = moved_;
    } else {
        Forget(name);
    }
    moved_ = Opens{};
}

void OpenAccounting::Follow(const inotify_event& event)
{
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        names_.clear();
        moved_ = Opens{};
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        watching_ = false;
        names_.clear();
        return;
    }
    // The folder itself (listed by the tool) and folders in it are never run.
    if ((event.mask & IN_ISDIR) != 0 || event.len == 0) {
        return;
    }
    const std::string name(event.name);
    if ((event.mask & IN_OPEN) != 0) {
        CountOpen(name);
    } else if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
        CountClose(name);
    } else if ((event.mask & (IN_CREATE | IN_DELETE)) != 0) {
        Forget(name);  // a new file's own opens follow its creation
    } else if ((event.mask & IN_MOVED_FROM) != 0) {
        MoveAway(name, event.cookie);
    } else if ((event.mask & IN_MOVED_TO) != 0) {
        MoveIn(name, event.cookie);
    }
}

bool OpenAccounting::IsAccountedFolder(const std::string& folder) const
{
    struct stat status {};
    return watching_ && stat(folder.empty() ? "/" : folder.c_str(), &status) == 0 &&
           status.st_dev == device_ && status.st_ino == inode_;
}

bool OpenAccounting::Begin(const char* folder)
{
    if (inotifyFd_ >= 0) {
        return false;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    if (inotify_add_watch(fd, folder, AccountingMask) < 0 || stat(folder, &status) != 0) {
        close(fd);
        return false;
    }
    *this = OpenAccounting{};
    inotifyFd_ = fd;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    watching_ = true;
    return true;
}

void OpenAccounting::End()
{
    if (inotifyFd_ >= 0) {
        close(inotifyFd_);
    }
    *this = OpenAccounting{};
}

void OpenAccounting::Read()
{
    if (inotifyFd_ < 0) {
        return;
    }
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    // Bounded even if events keep coming (a busy folder): the rest waits for the next call.
    for (int reads = 0; reads < MostReadsPerCall; ++reads) {
        const ssize_t got = read(inotifyFd_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;  // EAGAIN: all read
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            Follow(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

SeenOpens OpenAccounting::SeenOpensOf(const char* path)
{
    const std::string_view full(path);
    const std::size_t separator = full.rfind('/');
    if (inotifyFd_ < 0 || separator == std::string_view::npos) {
        return SeenOpens::NoEvidence;
    }
    Read();
    if (!IsAccountedFolder(std::string(full.substr(0, separator)))) {
        return SeenOpens::NoEvidence;
    }
    const auto found = names_.find(std::string(full.substr(separator + 1)));
    if (found == names_.end()) {
        return SeenOpens::NoEvidence;
    }
    return found->second.lastWasOpen ? SeenOpens::StillOpen : SeenOpens::Outnumbered;
}
