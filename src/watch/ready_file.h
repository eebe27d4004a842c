// The last step of every pass for a file: what its readiness leads to.
#pragma once

#include "job/file_identity.h"
#include "startup/settings.h"
#include "watch/pass_steps.h"
#include "watch/wait_until_settled.h"

// Runs the job of a file that readiness has answered for. Readiness looks at
// an entry in a LongPath before the length of its path is judged here, so a
// folder or an unreadable file never gets a notice. Quit when a quit message
// came while the job ran (or, with more than one job at a time, while it
// waited for a slot): the pass ends after it.
EntryEnd ActOnReadiness(const Settings& settings, const char* fullPath, const char* name,
                        Readiness readiness, const FileIdentity& identity, PassTables& tables);
