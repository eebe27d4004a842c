#include "unix/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "unix/log_lines.h"
#include "unix/notice_text.h"

namespace {

// The descriptor that holds the drop folder's lock, or -1: the process owns
// it for its whole life (the lock lasts as long as it is open), and every
// job start reaches it to hand it on, though no start is handed it.
int lockFd = -1;

std::string ReadProcLocks()
{
    std::ifstream file("/proc/locks");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool IsAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Reads `text`, the whole of it, as a number in `base`.
template <typename Number>
bool ReadField(std::string_view text, Number& value, int base)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

// Splits `line` at runs of blanks into at most `fields.size()` words.
template <std::size_t Count>
std::size_t Words(std::string_view line, std::array<std::string_view, Count>& fields)
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (count < Count) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    return count;
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF".
pid_t HolderOnLine(std::string_view line, unsigned major, unsigned minor, unsigned long long inode)
{
    std::array<std::string_view, 6> words{};
    if (Words(line, words) < words.size() || words[1] != "FLOCK") {
        return 0;  // a waiter ("->" in place of the kind), a record lock, or cut short
    }
    const std::string_view where = words[5];
    const std::size_t first = where.find(':');
    const std::size_t second = where.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return 0;
    }
    unsigned lineMajor = 0;
    unsigned lineMinor = 0;
    unsigned long long lineInode = 0;
    pid_t pid = 0;
    if (!ReadField(where.substr(0, first), lineMajor, 16) ||
        !ReadField(where.substr(first + 1, second - first - 1), lineMinor, 16) ||
        !ReadField(where.substr(second + 1), lineInode, 10) || !ReadField(words[4], pid, 10)) {
        return 0;
    }
    return lineMajor == major && lineMinor == minor && lineInode == inode ? pid : 0;
}

// Whether `fdinfo` (the text of /proc/PID/fdinfo/FD) lists a FLOCK lock:
// the open file behind the descriptor holds one.
bool HoldsFlock(std::string_view fdinfo)
{
    for (std::size_t at = fdinfo.find("lock:"); at != std::string_view::npos;
         at = fdinfo.find("lock:", at + 1)) {
        const std::size_t end = std::min(fdinfo.find('\n', at), fdinfo.size());
        if (fdinfo.substr(at, end - at).find(" FLOCK ") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether process `pid` holds the folder `status` locked through a
// descriptor of its own: one that is the folder, whose open file holds a
// FLOCK lock. A process whose descriptors cannot be read (another user's,
// to a tool that is not root) is passed over.
bool HoldsFolderLock(const std::string& pid, const struct stat& status)
{
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* folder = opendir(fds.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool holds = false;
    while (const dirent* entry = readdir(folder)) {
        struct stat target {};
        if (entry->d_name[0] == '.' || fstatat(dirfd(folder), entry->d_name, &target, 0) != 0 ||
            target.st_dev != status.st_dev || target.st_ino != status.st_ino) {
            continue;
        }
        if (HoldsFlock(ReadText("/proc/" + pid + "/fdinfo/" + entry->d_name))) {
            holds = true;
            break;
        }
    }
    closedir(folder);
    return holds;
}

// The processes but this one that hold the folder `status` locked, as
// "process PID (COMMAND)" joined by ", " (at most MostNamedHolders, then how
// many more); empty when none can be seen. The lock is a flock, which
// /proc/locks lists under the process that took it, not under those that
// inherited it: a job of a tool that has ended holds it through the
// descriptor it inherited, found by its fdinfo's lock line. Run only when a
// start is refused, so a walk over /proc costs nothing that matters.
std::string FolderLockHolders(const struct stat& status)
{
    constexpr int MostNamedHolders = 4;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return {};
    }
    const std::string self = std::to_string(getpid());
    std::string holders;
    int found = 0;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self ||
            !HoldsFolderLock(pid, status)) {
            continue;
        }
        if (++found > MostNamedHolders) {
            continue;
        }
        std::string command = ReadText("/proc/" + pid + "/comm");
        if (!command.empty() && command.back() == '\n') {
            command.pop_back();
        }
        holders += (holders.empty() ? "process " : ", process ") + pid + " (" +
                   EscapeNoticeCaption(command) + ")";
    }
    closedir(proc);
    if (found > MostNamedHolders) {
        holders += " and " + std::to_string(found - MostNamedHolders) + " more";
    }
    return holders;
}

}  // namespace

pid_t FlockHolder(std::string_view procLocks, unsigned major, unsigned minor,
                  unsigned long long inode)
{
    while (!procLocks.empty()) {
        const std::size_t end = std::min(procLocks.find('\n'), procLocks.size());
        const pid_t holder = HolderOnLine(procLocks.substr(0, end), major, minor, inode);
        if (holder > 0) {
            return holder;
        }
        procLocks.remove_prefix(std::min(end + 1, procLocks.size()));
    }
    return 0;
}

std::string FormatFolderTakenLine(const char* folder, pid_t holder, bool holderAlive,
                                  std::string_view jobHolders, std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(folder);
    if (holder > 0 && holderAlive) {
        line += ": already watched by skorvel process ";
        line += std::to_string(holder);
        line += '\n';
        return line;
    }
    if (holder <= 0) {
        line += ": already watched by another skorvel, or a job of one still runs";
    } else {
        line += ": a job of skorvel process ";
        line += std::to_string(holder);
        line += ", which has ended, still runs";
    }
    if (!jobHolders.empty()) {
        line += ": ";
        line += jobHolders;
    }
    line += '\n';
    return line;
}

FolderClaim ClaimDropFolder(const char* folder)
{
    // Read-only: the lock needs no more. Close-on-exec like every descriptor
    // of the tool; a job's process alone lets it through (see BecomeJob).
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FolderClaim::Taken;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        // Where the file system has no flock (some FUSE ones), the folder goes unguarded.
        lockFd = fd;
        return FolderClaim::Taken;
    }
    struct stat status {};
    pid_t holder = 0;
    const bool known = fstat(fd, &status) == 0;
    if (known) {
        holder =
            FlockHolder(ReadProcLocks(), major(status.st_dev), minor(status.st_dev), status.st_ino);
    }
    close(fd);
    const bool alive = holder > 0 && IsAlive(holder);
    // A living tool is named by /proc/locks; a job left by an ended one only
    // by its own descriptors.
    const std::string jobHolders = known && !alive ? FolderLockHolders(status) : std::string();
    WriteStampedLine("refused", folder,
                     FormatFolderTakenLine(folder, holder, alive, jobHolders, std::time(nullptr)));
    return holder > 0 && !alive ? FolderClaim::Busy : FolderClaim::Watched;
}

pid_t FolderWatcher(const char* folder)
{
    struct stat status {};
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return 0;
    }
    const pid_t holder =
        FlockHolder(ReadProcLocks(), major(status.st_dev), minor(status.st_dev), status.st_ino);
    return holder > 0 && IsAlive(holder) ? holder : 0;
}

int DropFolderLockFd()
{
    return lockFd;
}

bool LockedFolderDeleted()
{
    struct stat status {};
    return lockFd >= 0 && fstat(lockFd, &status) == 0 && status.st_nlink == 0;
}
