#include "watch/job_slots.h"

#include <cstring>

#include "job/take_message.h"
#include "platform/platform.h"

namespace {

// As the wait for one job: a quit message is seen within this much.
constexpr DWORD SlotWaitSliceMs = 50;

// The first busy slot; count when none is.
std::size_t FirstBusy(const JobSlots& slots)
{
    std::size_t i = 0;
    while (i < slots.count && !slots.busy[i]) {
        ++i;
    }
    return i;
}

// Waits one slice for the first running job to end (a platform may end the
// wait as soon as any job ends), taking each message that arrives meanwhile;
// true when one was the quit message.
bool WaitOneSlice(const JobSlots& slots)
{
    const std::size_t first = FirstBusy(slots);
    if (first == slots.count) {
        return false;
    }
    WaitForSingleObject(slots.jobs[first].process.hProcess, SlotWaitSliceMs);
    ReportWaiting();
    MSG message;
    return TakeWaitingMessage(message) && message.message == WM_QUIT;
}

}  // namespace

void MakeJobSlots(const Settings& settings, JobSlots& slots)
{
    if (settings.MostJobs <= 1) {
        return;
    }
    slots.count = settings.MostJobs;
    slots.jobs = std::make_unique<RunningJob[]>(slots.count);
    slots.busy = std::make_unique<bool[]>(slots.count);
    slots.handles = std::make_unique<HANDLE[]>(slots.count);
}

std::size_t RunningHandles(JobSlots& slots)
{
    std::size_t filled = 0;
    for (std::size_t i = 0; i < slots.count; ++i) {
        if (slots.busy[i]) {
            slots.handles[filled++] = slots.jobs[i].process.hProcess;
        }
    }
    return filled;
}

bool InAJob(const JobSlots& slots, const char* fullPath)
{
    for (std::size_t i = 0; i < slots.count; ++i) {
        if (slots.busy[i] && std::strcmp(slots.jobs[i].fullPath.data(), fullPath) == 0) {
            return true;
        }
    }
    return false;
}

void JudgeEndedJobs(const Settings& settings, JobSlots& slots, JudgedFiles& judged)
{
    for (std::size_t i = 0; i < slots.count && slots.running > 0; ++i) {
        if (!slots.busy[i]) {
            continue;
        }
        const DWORD woke = WaitForSingleObject(slots.jobs[i].process.hProcess, 0);
        if (woke == WAIT_TIMEOUT) {
            continue;
        }
        JudgeEndedJob(settings, slots.jobs[i], woke == WAIT_OBJECT_0, &judged);
        slots.busy[i] = false;
        --slots.running;
    }
}

bool RunInASlot(const Settings& settings, JobSlots& slots, const char* fullPath, const char* name,
                const FileIdentity& identity, JudgedFiles& judged)
{
    bool quit = false;
    for (;;) {
        JudgeEndedJobs(settings, slots, judged);
        if (slots.running < slots.count) {
            break;
        }
        quit = WaitOneSlice(slots) || quit;
    }
    // A quit that came while the file waited for a slot starts no new job:
    // the file stays for the next start.
    if (quit || IsQuitAsked()) {
        return true;
    }
    std::size_t free = 0;
    while (slots.busy[free]) {
        ++free;
    }
    if (StartJobOnFile(settings, fullPath, name, identity, slots.jobs[free], &judged)) {
        slots.busy[free] = true;
        ++slots.running;
    }
    return false;
}

void FinishAllJobs(const Settings& settings, JobSlots& slots, JudgedFiles& judged)
{
    for (;;) {
        JudgeEndedJobs(settings, slots, judged);
        if (slots.running == 0) {
            return;
        }
        WaitOneSlice(slots);  // the tool ends already: a quit message changes nothing
    }
}
