#pragma once

// The job log is part of the settings (Settings::Jobs), so it lives beside
// them: the job and the watch loop only call it.

#include "platform/platform.h"

// How a job ended, for the line a platform may write per job.
enum class JobEnd {
    Exited,      // `code` is its exit code
    Unknown,     // its exit code could not be learnt; `code` is the last error (a signal, say)
    NotStarted,  // it could not be started; `code` is the last error
    NotRun,      // its command line could not be formed (the notice says why)
};

// What became of the file.
enum class FileFate {
    Deleted,    // by the tool, after the job succeeded
    Gone,       // the job moved or deleted it itself
    Kept,       // it stays (a failure, a replaced file, a refused deletion)
    RunsAgain,  // it changed while its successful job ran: the new content runs once more
    Moved,      // by the tool into the failed folder, after the job failed
};

struct JobReport {
    const char* fullPath;
    JobEnd end;
    DWORD code;
    FileFate fate;
    bool succeeded;  // its exit code lies outside the failure range
};

// Where a platform takes the jobs: `started` just before a job is started,
// `ended` once it has been judged (its file deleted or kept), `heldLong` once
// for a file that has waited HeldLongMs for another process to let it go.
// Any may be null, and all are on Windows: it keeps no log.
struct JobLog {
    void (*started)(const char* fullPath);
    void (*ended)(const JobReport& report);
    void (*heldLong)(const char* fullPath);
};

inline constexpr DWORD HeldLongMs = 5000;
