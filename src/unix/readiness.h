// What readiness remembers for the whole run: the drop folder's open/close
// accounting, the files watched for quiet, and the choices about polling.
//
// It is the one place of them because the calls that use them cannot be
// handed them: IsFileFree takes a path alone (a Win32-shaped seam), and the
// change notification is made by FindFirstChangeNotificationA, whose
// signature has no room for the user's polling choice.
#pragma once

#include "platform/platform.h"
#include "unix/open_accounting.h"
#include "unix/quiet_files.h"

// What the user chose about polling, and what it has told of it.
struct PollingChoices {
    DWORD forcedIntervalMs = 0;  // 0: not forced
    bool tellScanCost = false;   // tell a forced interval's cost (not under --quiet)
    bool scanCostTold = false;   // once per run, whichever notification measured it
};

struct Readiness {
    // Of the drop folder that the change notification watches; none before.
    OpenAccounting opens;
    QuietFiles quiet;
    PollingChoices polling;
};

// The run's one readiness memory.
Readiness& ReadinessMemory();
