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
Completion CompleteSettings(Settings& settings);
