#include "platform/posix_start.h"

#include <signal.h>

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
