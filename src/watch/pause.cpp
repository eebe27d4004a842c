#include "watch/pause.h"

#include "platform/platform.h"

namespace {

// A plain pause: a platform may end it early for a quit.
bool PlainPause(DWORD milliseconds)
{
    Sleep(milliseconds);
    return !IsQuitAsked();
}

}  // namespace

bool PauseJudgingJobs(DWORD milliseconds, JobsToJudge* jobs)
{
    if (IsQuitAsked()) {
        return false;
    }
    if (jobs == nullptr || jobs->slots->running == 0) {
        return PlainPause(milliseconds);
    }
    const DWORD start = GetTickCount();
    for (;;) {
        JudgeEndedJobs(*jobs->settings, *jobs->slots, *jobs->judged);
        const DWORD passed = GetTickCount() - start;
        if (passed >= milliseconds) {
            return true;
        }
        const std::size_t running = RunningHandles(*jobs->slots);
        if (running == 0) {
            return PlainPause(milliseconds - passed);
        }
        // A wait that fails would fail again at once: the rest is a plain
        // pause, and the jobs are judged after it, as the caller judges them.
        if (WaitForMultipleObjects(static_cast<DWORD>(running), jobs->slots->handles.get(), FALSE,
                                   milliseconds - passed) == WAIT_FAILED) {
            return PlainPause(milliseconds - passed);
        }
        if (IsQuitAsked()) {
            return false;
        }
    }
}
