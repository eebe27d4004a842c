// What every pass over the drop folder's listing shares, however its files
// settle: the tables it keeps from pass to pass, how it ends, the listing
// itself and the stop marker.
#pragma once

#include "job/judged_files.h"
#include "platform/platform.h"
#include "startup/settings.h"
#include "watch/job_slots.h"
#include "watch/told_names.h"
#include "watch/wait_until_settled.h"

// How one listing entry (or a run of them) ends. Stop: the stop marker was
// found (and deleted, if it could be). Quit: a quit message came during a
// job.
enum class EntryEnd { Next, Stop, Quit };

// Quit: a quit message came during a job, or a quit was asked for before
// the listing (IsQuitAsked). Lost: the drop folder itself was deleted, renamed
// or replaced, or its notification failed for good: its changes can no
// longer be seen.
// Unlisted: the listing could not be read. Unchanged: nothing was listed,
// as only folders below changed since a pass that found nothing to do.
enum class PassEnd { Done, Stop, Quit, Lost, Unlisted, Unchanged };

// What a pass remembers from the passes before it, allocated once at start.
struct PassTables {
    JudgedFiles judged;
    JobSlots slots;               // only where jobs run more than one at a time
    JobsToJudge toJudge{};        // the slots, for the waits of readiness
    JobsToJudge* jobs = nullptr;  // &toJudge where there are slots
    ToldNames badNames;           // names told of as never to be opened
};

// The caption of a notice about the drop folder itself: the platform's name
// for it (see FolderNoticeCaption).
const char* FolderCaption(const Settings& settings);

// True for the stop marker's name, "close!" in any case.
bool IsStopMarker(const char* name);

// Names that begin with a dot are never examined, nor names that the filter
// does not take. The stop marker is looked at whatever the filter: a folder
// that takes only *.pdf must still be stoppable.
bool PassedOver(const Settings& settings, const char* name);

// Opens the drop folder's listing, its first entry in `entry`. Where it
// cannot be, INVALID_HANDLE_VALUE, with the reason in `error`.
HANDLE OpenListing(const Settings& settings, WIN32_FIND_DATAA& entry, DWORD& error);

// The end of a pass whose listing could not be opened with `error`: Done for
// a folder with no entries (an empty drive root lists nothing), else
// Unlisted.
PassEnd UnlistedEnd(DWORD error);

// Moves `entry` on to the listing's next entry; false at the end of the
// listing, and once a quit is asked for: the pass then ends after the file at
// hand, as it does after a job that a quit message came during.
bool NextEntry(HANDLE listing, WIN32_FIND_DATAA& entry);

// Closes the listing of a pass whose entries ended as `end`; the pass's end.
PassEnd CloseListing(HANDLE listing, EntryEnd end);

// Ends the tool at the stop marker `name`, deleting it first if it can.
EntryEnd StopAtMarker(const Settings& settings, const char* name);
