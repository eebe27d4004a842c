#pragma once

#include "startup/settings.h"

enum class Completion {
    Complete,
    TooLong,  // a completed field does not fit its buffer
    Failed,   // the platform could not tell; its last error says why
};

// Completes the settings that ReadSettings read, with what only the platform
// can tell, before anything uses them: Dirname becomes absolute, from the
// tool's current folder (a job runs in the drop folder, where a relative path
// would name another file), with its trailing separators dropped again but a
// root's, and SearchPattern is built anew from it. Both must fit as typed
// ones must: Dirname 507 characters, so that the search pattern fits 511.
//
// Then an ExecutableName that holds a blank or a tab is looked up whole (from
// the tool's working folder, with ImpliedProgramExtension added to a name
// without an extension, as CreateProcessA adds it). When that finds a file,
// WholeExecutableName is set and each job's command line begins with the
// name in double quotes: "C:\my tools\job.exe" is then never taken to be
// C:\my.exe with arguments. When it finds none, the name stays as typed, so
// that "job.exe -v" still runs job.exe with -v. This is decided once, as the
// folder is: every job of a run is started the same way, also while the
// program is being replaced, and no job costs a look-up.
Completion CompleteSettings(Settings& settings);
