// More than one job at a time: the jobs that run while the passes go on, up
// to Settings::MostJobs of them. A pass starts each ready file's job in a
// free slot, in the listing's order, and waits for a slot only when all are
// taken; every wait of the tool judges the jobs that have ended meanwhile.
// With one job at a time none of this is used: RunJob runs it and waits.
#pragma once

#include <cstddef>
#include <memory>

#include "job/judged_files.h"
#include "job/run_job.h"
#include "startup/settings.h"

struct JobSlots {
    std::unique_ptr<RunningJob[]> jobs;
    std::unique_ptr<bool[]> busy;
    std::unique_ptr<HANDLE[]> handles;  // the running jobs' processes, for a wait on them all
    std::size_t count = 0;              // 0 where jobs run one at a time
    std::size_t running = 0;            // slots busy
};

// Allocates the slots, where the settings ask for more than one job at a time.
void MakeJobSlots(const Settings& settings, JobSlots& slots);

// Puts the process handles of the running jobs first in `slots.handles`;
// returns how many.
std::size_t RunningHandles(JobSlots& slots);

// True when a job runs on the file at `fullPath`: it is not taken again
// until that job has been judged.
bool InAJob(const JobSlots& slots, const char* fullPath);

// Judges every job that has ended, never waiting.
void JudgeEndedJobs(const Settings& settings, JobSlots& slots, JudgedFiles& judged);

// Starts the job of a ready file, first waiting (and judging the jobs that
// end) until a slot is free. True when a quit came while it waited: the file
// then gets no job, and the pass ends.
bool RunInASlot(const Settings& settings, JobSlots& slots, const char* fullPath, const char* name,
                const FileIdentity& identity, JudgedFiles& judged);

// Waits until every running job has ended, judging each as it does: the tool
// ends only once the jobs it started have been judged.
void FinishAllJobs(const Settings& settings, JobSlots& slots, JudgedFiles& judged);
