// The pauses of readiness (a held file polled, a quiet period) while jobs
// run in slots: a job that ends meanwhile is judged as it ends, not when the
// pause is over, so that its file is deleted (and its end told) at once, and
// a quit asked for ends the pause.
#pragma once

#include "job/judged_files.h"
#include "startup/settings.h"
#include "watch/job_slots.h"

// The jobs that run while the pass waits, and where their files are judged.
struct JobsToJudge {
    const Settings* settings;
    JobSlots* slots;
    JudgedFiles* judged;
};

// Pauses `milliseconds`, judging each job of `jobs` (if any) that ends
// meanwhile as soon as it ends. False, at once, when a quit is asked for
// (IsQuitAsked) before or during the pause: the caller is to stop waiting.
bool PauseJudgingJobs(DWORD milliseconds, JobsToJudge* jobs);
