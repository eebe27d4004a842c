// The wait for any of several jobs to end, which the pauses of readiness make
// while jobs run in slots: it polls every job's pidfd, so that one ending is
// judged within a poll's wake-up rather than after the pause.

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "unix/internal.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"

namespace {

// The longest poll between two looks at each job: a job's time-out, a second
// quit signal and a job without a pidfd (an old kernel) are looked after by
// the per-job wait, which this slice calls.
constexpr int LookSliceMs = 20;

}  // namespace

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL,
                                    DWORD dwMilliseconds)
{
    // A quit asked for before the wait was seen by the caller already.
    const bool quitBefore = IsQuitAsked();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
        for (DWORD i = 0; i < nCount; ++i) {
            const DWORD woke = WaitForSingleObject(lpHandles[i], 0);
            if (woke == WAIT_OBJECT_0) {
                return WAIT_OBJECT_0 + i;
            }
            if (woke != WAIT_TIMEOUT) {
                return woke;
            }
        }
        if (!quitBefore && IsQuitAsked()) {
            return WAIT_TIMEOUT;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return WAIT_TIMEOUT;
        }
        std::array<pollfd, 2 + 2 * MostJobsAtOnce> fds{
            {{PendingStandardErrorFd(), POLLOUT, 0},
             {quitBefore ? -1 : QuitSignalFd(), POLLIN, 0}}};
        const std::size_t polled = AddJobFds(fds.data(), 2, true, nullptr);
        const int timeout = static_cast<int>(std::min<long long>(left.count(), LookSliceMs));
        if (poll(fds.data(), polled, timeout) > 0) {
            if (fds[0].revents != 0) {
                FlushStandardError();
            }
            ServiceJobFds(fds.data(), 2, polled);
        }
    }
}
