#include "unix/start.h"

#include <fcntl.h>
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
        return {};  // too long to list: the job line says so, as before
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
