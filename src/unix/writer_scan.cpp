// The scan of other processes' open files behind the hold test (IsFileFree) on POSIX.
//
// /proc/<pid>/fd may only be read for processes the tool may trace: all of
// them as root, else those of its own user. A process it may not look at
// could be the writer, so "could not look" makes the answer Unknown, never
// None; so do processes that /proc does not even list.

#include "unix/writer_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What looking at one process, or one of its descriptors, found.
enum class Look { Writes, DoesNotWrite, CannotSee };

bool IsAllDigits(const char* text)
{
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// A process or descriptor that is gone was not looked at too late to count:
// it holds nothing any more.
Look LookFailed()
{
    return errno == ENOENT || errno == ESRCH ? Look::DoesNotWrite : Look::CannotSee;
}

// Room for "/proc/<pid>/fdinfo/<fd>" with any two directory entry names.
using ProcPath = std::array<char, sizeof "/proc//fdinfo/" + 2 * NAME_MAX>;

// Whether /proc/<pid>/fdinfo/<fd> says the descriptor was opened for writing.
Look LookAtFlags(const char* process, const char* descriptor)
{
    ProcPath path{};
    std::snprintf(path.data(), path.size(), "/proc/%s/fdinfo/%s", process, descriptor);
    FILE* info = std::fopen(path.data(), "re");
    if (info == nullptr) {
        return LookFailed();
    }
    std::array<char, 128> line{};
    Look look = Look::CannotSee;  // no flags line: cannot tell
    while (std::fgets(line.data(), static_cast<int>(line.size()), info) != nullptr) {
        if (std::strncmp(line.data(), "flags:", 6) == 0) {
            const unsigned long flags = std::strtoul(line.data() + 6, nullptr, 8);
            look = (flags & O_ACCMODE) != O_RDONLY ? Look::Writes : Look::DoesNotWrite;
            break;
        }
    }
    std::fclose(info);
    return look;
}

Look LookAtProcess(const char* process, const struct stat& file)
{
    ProcPath fdDir{};
    std::snprintf(fdDir.data(), fdDir.size(), "/proc/%s/fd", process);
    DIR* descriptors = opendir(fdDir.data());
    if (descriptors == nullptr) {
        return LookFailed();
    }
    Look look = Look::DoesNotWrite;
    while (const dirent* entry = readdir(descriptors)) {
        if (!IsAllDigits(entry->d_name)) {
            continue;
        }
        struct stat target {};
        // fstatat follows the descriptor's link to the open file itself.
        if (fstatat(dirfd(descriptors), entry->d_name, &target, 0) != 0) {
            if (LookFailed() == Look::CannotSee) {
                look = Look::CannotSee;
            }
            continue;
        }
        if (target.st_dev != file.st_dev || target.st_ino != file.st_ino) {
            continue;
        }
        const Look flags = LookAtFlags(process, entry->d_name);
        if (flags == Look::Writes) {
            look = Look::Writes;
            break;
        }
        if (flags == Look::CannotSee) {
            look = Look::CannotSee;
        }
    }
    closedir(descriptors);
    return look;
}

// True when the tool is in the first PID namespace: /proc/self/status lists
// one pid per namespace it is in. Processes of the namespaces above (the host
// of a container, another container sharing the folder) are not in its /proc.
bool InFirstPidNamespace()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return false;
    }
    std::array<char, 256> line{};
    bool first = false;
    while (std::fgets(line.data(), static_cast<int>(line.size()), status) != nullptr) {
        if (std::strncmp(line.data(), "NSpid:", 6) == 0) {
            int pids = 0;
            char* at = line.data() + 6;
            for (char* end = at;; at = end) {
                std::strtol(at, &end, 10);
                if (end == at) {
                    break;
                }
                ++pids;
            }
            first = pids == 1;
            break;
        }
    }
    std::fclose(status);
    return first;
}

// True unless /proc is mounted with hidepid, which leaves out (or closes) the
// processes of other users: they could not be looked at.
bool ProcShowsEveryProcess()
{
    FILE* mounts = setmntent("/proc/self/mounts", "re");
    if (mounts == nullptr) {
        return false;
    }
    mntent entry{};
    std::array<char, 4096> text{};
    bool hidden = true;  // no /proc mount found: cannot tell
    while (getmntent_r(mounts, &entry, text.data(), static_cast<int>(text.size())) != nullptr) {
        if (std::strcmp(entry.mnt_dir, "/proc") != 0 || std::strcmp(entry.mnt_type, "proc") != 0) {
            continue;
        }
        // The last mount on /proc is the one that is seen.
        const char* option = hasmntopt(&entry, "hidepid");
        hidden = option != nullptr && std::strncmp(option, "hidepid=0", 9) != 0 &&
                 std::strncmp(option, "hidepid=off", 11) != 0;
    }
    endmntent(mounts);
    return !hidden;
}

}  // namespace

Writers ScanOtherProcesses(const struct stat& file)
{
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return Writers::Unknown;
    }
    ProcPath self{};
    std::snprintf(self.data(), self.size(), "%ld", static_cast<long>(getpid()));
    Writers answer = Writers::None;
    while (const dirent* entry = readdir(processes)) {
        if (!IsAllDigits(entry->d_name) || std::strcmp(self.data(), entry->d_name) == 0) {
            continue;
        }
        // Go on after one that cannot be seen: a writer among the others is still Some.
        const Look look = LookAtProcess(entry->d_name, file);
        if (look == Look::Writes) {
            answer = Writers::Some;
            break;
        }
        if (look == Look::CannotSee) {
            answer = Writers::Unknown;
        }
    }
    closedir(processes);
    if (answer == Writers::None && !(InFirstPidNamespace() && ProcShowsEveryProcess())) {
        return Writers::Unknown;
    }
    return answer;
}
