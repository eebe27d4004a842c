// Settling side by side, the faster settling: the entries of a listing, a
// batch at a time, settle together and then run one after another in the
// listing's order; a file not ready at its turn is set aside, and a pass of
// its own looks at it again soon.
#pragma once

#include "platform/platform.h"
#include "startup/settings.h"
#include "watch/held_aside.h"
#include "watch/pass_steps.h"
#include "watch/settle_together.h"
#include "watch/settled_files.h"

// What the tables of the faster settling hold, allocated once at start.
struct SideBySide {
    SettledFiles remembered;
    Batch batch;  // the batch whose files run
    Batch next;   // the one after it in the listing, read while it runs
    HeldAside held;
    bool setAside = false;  // the last pass set a file aside
    DWORD asideAt = 0;      // GetTickCount when it did
    // The last pass listed the whole folder and found nothing to do: every
    // entry was passed over, a folder, in a job, or waiting for a change. As
    // long as only folders below change, a pass would find the same.
    bool quiet = false;
};

// One pass over the listing; where the listing cannot be opened, its reason
// is in `listingError`. A pass that only a change came for (`byChangeAlone`),
// after a pass that found nothing to do, lists nothing when that change was
// only in folders below: the folder's own entries are as that pass found
// them, and so would its outcome be. (A drop folder with many entries that
// are never run would otherwise be listed whole at every change in a busy
// subfolder.)
PassEnd PassOverListing(SideBySide& together, const Settings& settings, HANDLE notification,
                        PassTables& tables, bool byChangeAlone, DWORD& listingError);

// A job that ended may leave its file for the next pass to find.
inline void NoteJobsEnded(SideBySide& together)
{
    together.quiet = false;
}

// True once files set aside by the last pass are due to be looked at again.
bool AsideDue(const SideBySide& together);
