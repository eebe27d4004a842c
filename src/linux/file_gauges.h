// The drop folder's files by state, for the metrics file and the service
// manager's status line: read from the folder and the journal.
#pragma once

#include <string>

#include "linux/metrics_text.h"

struct Journal;

// Counts the regular files directly in `folder` (not the stop marker, not
// dot files): `running` of them are in a job now; of the others, those whose
// last job on this very content failed are backing off (to run again) or
// failed (given up), and the rest wait. Without a journal every file not
// running waits.
FileGauges ReadFileGauges(const std::string& folder, Journal* journal, unsigned long long running,
                          double now);
