// The drop folder's files by state, for the metrics file and the service
// manager's status line: the counts of the queue's state (queue_state.h).
#pragma once

#include <string>

#include "linux/metrics_text.h"

struct Journal;

// The files of `folder` by state as of `now` (Unix time). Without a journal,
// or where it cannot be read, every file not in a job (`running` of them)
// counts as waiting.
FileGauges ReadFileGauges(const std::string& folder, Journal* journal, unsigned long long running,
                          double now);
