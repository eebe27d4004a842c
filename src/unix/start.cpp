#include "unix/start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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
