// A listing that failed is tried again, at a pace, until it works.
#pragma once

#include "platform/platform.h"
#include "startup/settings.h"

// The watch loop's idle slice: the longest wait on the notification, and the
// unit of its pauses.
inline constexpr DWORD IdleWaitMs = 50;

// The state of a streak of listings that failed; all zero while they work.
struct ListingRetry {
    unsigned pauseSlices = 0;   // the pause before the next try
    unsigned slicesLeft = 0;    // what is left of it
    unsigned slicesWaited = 0;  // idle slices waited since the first failure
    bool noticeShown = false;
};

// Notes a listing that failed with `error`: the pause before the next try
// doubles, and once the failures have lasted a while one notice says why.
void NoteUnlisted(const Settings& settings, ListingRetry& retry, DWORD error);

// One idle slice of the pause before a listing is tried again; true when the
// pause is over. A change does not cut it short: the notification stays
// signalled until the try re-arms it, and a slice that it (or a failing wait)
// would end at once is slept instead, so that the pace holds.
bool RetryPauseOver(HANDLE notification, ListingRetry& retry);
