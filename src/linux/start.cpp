#include "linux/start.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "job/job_arguments.h"
#include "unix/internal.h"
#include "unix/notice_text.h"

bool OpenStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open gives the lowest free number, which is this one, since those
        // below it are open by now. Inherited by the jobs, as the tool's
        // standard streams always are.
        const int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0) {
                close(null);
            }
            return false;
        }
    }
    return true;
}

void LetJobsBeWaitedFor()
{
    // Flags 0 also clears SA_NOCLDWAIT, which would reap the jobs just the
    // same. Whether SIGCHLD is blocked does not matter: the jobs are waited
    // for through pidfds and waitpid, never through the signal.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    defaults.sa_flags = 0;
    sigaction(SIGCHLD, &defaults, nullptr);
}

std::string ProgramRefusal(const Settings& settings)
{
    ArgumentList list;
    if (!ListJobProgram(settings, list) || list.count == 0) {
        return {};  // too long to list: each job's own line says so
    }
    const std::string program = list.pointers[0];
    const std::string named = "skorvel: ExecutableName '" + EscapeNoticeCaption(program) + "'";
    if (program.find('/') == std::string::npos) {
        if (!FindProgram(program).empty()) {
            return {};
        }
        return named + " is not an executable file in any folder of PATH: give its path, or " +
               "install it";
    }
    // As the job start finds it: from the tool's working folder.
    const std::string found = FindProgram(program);
    if (IsExecutableFile(found)) {
        return {};
    }
    struct stat status {};
    if (stat(found.c_str(), &status) != 0) {
        return named + " cannot be run: " + std::strerror(errno) + ": give the path of a program";
    }
    if (!S_ISREG(status.st_mode)) {
        return named + " is not a file: give the path of a program";
    }
    return named + " cannot be run: " + std::strerror(EACCES) +
           ": make it executable for the tool's user (chmod +x)";
}

namespace {

// The name of the user the tool runs as (its effective user, as the kernel
// checks a deletion), or its number where it has none.
std::string ToolUserName()
{
    // getpwuid: once, at start, before any thread could call it too.
    const uid_t uid = geteuid();
    if (const passwd* entry = getpwuid(uid); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "uid " + std::to_string(uid);
}

}  // namespace

std::string DropFolderRefusal(const char* folder)
{
    // Not a folder, or not there: the watch says so, with exit code 1.
    struct stat status {};
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {};
    }
    // AT_EACCESS: the effective user and groups, which the kernel checks when
    // the tool deletes; a read-only mount fails too (EROFS).
    if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0 ||
        (errno != EACCES && errno != EPERM && errno != EROFS)) {
        return {};
    }
    const int error = errno;
    const std::string user = EscapeNoticeCaption(ToolUserName());
    // No owner or mode helps on a read-only mount, which is what the unit's
    // ProtectSystem=strict makes of every folder but its ReadWritePaths=.
    const std::string remedy =
        error == EROFS ? "mount it for writing (under systemd, a ReadWritePaths= of its own)"
                       : "give " + user +
                             " write and search permission on the folder (chown or "
                             "chmod)";
    return "skorvel: Dirname '" + EscapeNoticeCaption(folder) + "': the tool's user (" + user +
           ") may not delete files in it: " + std::strerror(error) + ": " + remedy;
}

std::string StickyFolderWarning(const char* folder)
{
    struct stat status {};
    const uid_t uid = geteuid();
    if (uid == 0 || stat(folder, &status) != 0 || (status.st_mode & S_ISVTX) == 0 ||
        status.st_uid == uid) {
        return {};
    }
    const std::string user = ToolUserName();
    return "The drop folder " + std::string(folder) +
           " is sticky (chmod +t) and not owned by the tool's user " + user + ": there " + user +
           " may delete only its own files, and a file of another user stays after its job, "
           "not run again until it changes.\nGive the folder to " +
           user + " (chown), or take the sticky bit away (chmod -t).";
}
