// The job reports on Windows: nothing. The notices say what a user must
// know of a job, and the tool keeps no log of its own there.
#include "platform/platform.h"

void ReportJobStarting(const char*) {}

void ReportJobEnded(const JobReport&) {}

void ReportHeldLong(const char*) {}
