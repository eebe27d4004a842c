// The job of the --jobs benchmark: `timed_job cpu|sleep MS LOG FILE` spends
// MS ms of its own CPU time in a loop (cpu) or sleeps MS ms (sleep), then
// appends "<start ns> <end ns> FILE" (CLOCK_MONOTONIC) to LOG and ends with 0.
// FILE comes last so that xargs can hand it over as the last word, as the
// tool's template does.
//
// The CPU work is counted in the process's CPU time, not in wall time: under
// the load of a shared machine each job still does the same work, whoever
// runs it, and what differs between runners is only how they fill the cores.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long long Ns(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Loops until the process has spent `ns` of CPU; the volatile sum keeps the
// loop from being folded away.
void Spin(long long ns)
{
    volatile unsigned long sum = 0;
    while (Ns(CLOCK_PROCESS_CPUTIME_ID) < ns) {
        for (unsigned long i = 0; i < 100000; ++i) {
            sum = sum + i;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const long long start = Ns(CLOCK_MONOTONIC);
    if (argc < 5) {
        return 64;
    }
    const long long ms = std::atoll(argv[2]);
    if (std::strcmp(argv[1], "cpu") == 0) {
        Spin(ms * 1000000LL);
    } else {
        const timespec pause{static_cast<time_t>(ms / 1000),
                             static_cast<long>(ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    const long long end = Ns(CLOCK_MONOTONIC);
    // One write with O_APPEND: the lines of jobs that end together never mix.
    const std::string line =
        std::to_string(start) + ' ' + std::to_string(end) + ' ' + argv[4] + '\n';
    const int fd = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return 1;
    }
    const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    return written == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
