// Settling one by one: each entry of the listing in turn is waited for until
// it settles, and then run, before the next one is looked at.
#pragma once

#include "platform/platform.h"
#include "startup/settings.h"
#include "watch/pass_steps.h"

// The mode's own state: none, every table is shared.
struct OneByOne {};

// One pass over the listing. Every pass lists the whole folder; where the
// listing cannot be opened, its reason is in `listingError`.
PassEnd PassOverListing(OneByOne& mode, const Settings& settings, HANDLE notification,
                        PassTables& tables, bool byChangeAlone, DWORD& listingError);

// A pass waits for each file it finds, so nothing is left over for a later
// pass to look at again.
inline void NoteJobsEnded(OneByOne&) {}
inline bool AsideDue(const OneByOne&)
{
    return false;
}
