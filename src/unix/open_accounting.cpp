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

struct Opens {
    int count = 0;  // opens counted less closes, never below 0
    bool lastWasOpen = false;
};

struct Accounting {
    int inotifyFd = -1;
    dev_t device = 0;  // the folder's identity when the accounting began
    ino_t inode = 0;
    bool watching = false;  // false once the folder's watch is gone
    std::unordered_map<std::string, Opens> names;
    std::uint32_t movedCookie = 0;  // the last name moved away, for its arrival
    Opens moved;
};

Accounting accounting;  // the layer's one accounting; inotifyFd -1 when none

void Forget(const std::string& name)
{
    accounting.names.erase(name);
}

void CountOpen(const std::string& name)
{
    Opens& opens = accounting.names[name];
    ++opens.count;
    opens.lastWasOpen = true;
}

// A close of an open made before the accounting began is not counted.
void CountClose(const std::string& name)
{
    const auto found = accounting.names.find(name);
    if (found == accounting.names.end()) {
        return;
    }
    found->second.lastWasOpen = false;
    if (--found->second.count <= 0) {
        accounting.names.erase(found);
    }
}

void MoveAway(const std::string& name, std::uint32_t cookie)
{
    const auto found = accounting.names.find(name);
    accounting.movedCookie = cookie;
    accounting.moved = found != accounting.names.end() ? found->second : Opens{};
    if (found != accounting.names.end()) {
        accounting.names.erase(found);
    }
}

// A file moved in from elsewhere may have been opened there: only a rename
// within the folder (the same cookie) keeps what was seen.
void MoveIn(const std::string& name, std::uint32_t cookie)
{
    if (cookie == accounting.movedCookie && accounting.moved.count > 0) {
        accounting.names[name] = accounting.moved;
    } else {
        Forget(name);
    }
    accounting.moved = Opens{};
}

void Follow(const inotify_event& event)
{
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        accounting.names.clear();
        accounting.moved = Opens{};
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        accounting.watching = false;
        accounting.names.clear();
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

bool IsAccountedFolder(const std::string& folder)
{
    struct stat status {};
    return accounting.watching && stat(folder.empty() ? "/" : folder.c_str(), &status) == 0 &&
           status.st_dev == accounting.device && status.st_ino == accounting.inode;
}

}  // namespace

bool BeginOpenAccounting(const char* folder)
{
    if (accounting.inotifyFd >= 0) {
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
    accounting = Accounting{};
    accounting.inotifyFd = fd;
    accounting.device = status.st_dev;
    accounting.inode = status.st_ino;
    accounting.watching = true;
    return true;
}

void EndOpenAccounting()
{
    if (accounting.inotifyFd >= 0) {
        close(accounting.inotifyFd);
    }
    accounting = Accounting{};
}

void ReadOpenAccounting()
{
    if (accounting.inotifyFd < 0) {
        return;
    }
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    // Bounded even if events keep coming (a busy folder): the rest waits for the next call.
    for (int reads = 0; reads < MostReadsPerCall; ++reads) {
        const ssize_t got = read(accounting.inotifyFd, buffer.data(), buffer.size());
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

SeenOpens SeenOpensOf(const char* path)
{
    const std::string_view full(path);
    const std::size_t separator = full.rfind('/');
    if (accounting.inotifyFd < 0 || separator == std::string_view::npos) {
        return SeenOpens::NoEvidence;
    }
    ReadOpenAccounting();
    if (!IsAccountedFolder(std::string(full.substr(0, separator)))) {
        return SeenOpens::NoEvidence;
    }
    const auto found = accounting.names.find(std::string(full.substr(separator + 1)));
    if (found == accounting.names.end()) {
        return SeenOpens::NoEvidence;
    }
    return found->second.lastWasOpen ? SeenOpens::StillOpen : SeenOpens::Outnumbered;
}
