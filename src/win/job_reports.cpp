// The job reports on Windows: nothing. The notices say what a user must
// know of a job, and the tool keeps no log of its own there.
#include "platform/platform.h"

void ReportJobStarting(const char*, const FileIdentity&, JobTag&) {}

void ReportJobEnded(const JobReport&) {}

void ReportHeldLong(const char*) {}

void ReportJobStarted(const char*, DWORD) {}

// No record of successes is kept: a success is never refused for it, and no
// earlier one is ever found.
BOOL RecordSuccess(const char*)
{
    return TRUE;
}

BOOL SucceededBefore(const char*, const FileIdentity&)
{
    return FALSE;
}

void ReportFinished(const char*, BOOL, DWORD) {}

BOOL RecallFailure(const FileIdentity&, RecalledFailure&)
{
    return FALSE;
}

void ReportWaiting() {}
