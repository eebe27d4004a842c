#include "watch/pass_side_by_side.h"

#include <cstddef>
#include <utility>

#include "job/file_identity.h"
#include "job/judged_files.h"
#include "startup/folder_path.h"
#include "watch/ready_file.h"
#include "watch/wait_until_settled.h"

namespace {

// A file set aside (held by another process, or still changing) is looked
// at again by a pass of its own this long after the pass that set it aside,
// if no change has started one sooner.
constexpr DWORD AsideRecheckMs = 500;

// True for a folder; false too when its kind cannot be read.
bool IsFolder(const char* fullPath)
{
    const DWORD attributes = GetFileAttributesA(fullPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Takes entries from the listing into the batch, from the one in `entry` on,
// until the listing ends (false), the batch is full or the stop marker comes
// (true: `entry` holds the first entry not taken).
bool FillBatch(const Settings& settings, HANDLE listing, WIN32_FIND_DATAA& entry, Batch& batch)
{
    batch.count = 0;
    for (;;) {
        if (!PassedOver(settings, entry.cFileName)) {
            if (IsStopMarker(entry.cFileName) || !AddCandidate(batch, entry.cFileName)) {
                return true;
            }
        }
        if (!NextEntry(listing, entry)) {
            return false;
        }
    }
}

// Passes over a file that is not ready at its turn, so that the files behind
// it run meanwhile; a pass of its own looks at it again soon. One held for
// long is told of once, however many passes it takes.
bool SetAside(const Settings& settings, SideBySide& together, std::size_t i, const char* fullPath,
              Readiness readiness)
{
    if (readiness != Readiness::Held && readiness != Readiness::Changing) {
        return false;
    }
    Candidate& candidate = together.batch.candidates[i];
    candidate.aside = true;
    together.setAside = true;
    together.asideAt = GetTickCount();
    if (readiness == Readiness::Held) {
        NoteHeldAside(together.held, candidate.first, fullPath, together.asideAt,
                      settings.TellHeldLong);
    }
    return true;
}

// True for a candidate that is not taken now: its job still runs, or the
// batch's own reading tells a file that stays as it stayed after its job.
bool NotTakenNow(const Settings& settings, PassTables& tables, const Candidate& candidate,
                 const char* fullPath)
{
    JudgedFiles& judged = tables.judged;
    return ((judged.filled > 0 || settings.RecallFailures) &&
            WaitsForAChange(judged, candidate.first, settings.RecallFailures)) ||
           InAJob(tables.slots, fullPath);
}

// The batch's candidate `i` at its turn: run when ready, else set aside or
// passed over. Quit when a quit message came during its job.
EntryEnd TakeCandidate(const Settings& settings, SideBySide& together, std::size_t i,
                       PassTables& tables)
{
    const char* name = together.batch.names[i].data();
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name);
    if (NotTakenNow(settings, tables, together.batch.candidates[i], fullPath.data())) {
        return EntryEnd::Next;
    }
    FileIdentity identity;
    const Readiness readiness =
        ReadyForItsJob(fullPath.data(), together.batch.candidates[i], together.remembered, identity,
                       SettlingOf(settings, tables.jobs));
    if (together.quiet && (readiness != Readiness::Skip || !IsFolder(fullPath.data()))) {
        together.quiet = false;
    }
    if (SetAside(settings, together, i, fullPath.data(), readiness)) {
        return EntryEnd::Next;
    }
    return ActOnReadiness(settings, fullPath.data(), name, readiness, identity, tables);
}

// Finishes the batch's settling, then takes its candidates in the listing's
// order, each checked once more just before its job.
EntryEnd RunBatch(const Settings& settings, SideBySide& together, PassTables& tables)
{
    FinishSettling(settings, together.batch, together.remembered, tables.jobs);
    for (std::size_t i = 0; i < together.batch.count; ++i) {
        if (TakeCandidate(settings, together, i, tables) == EntryEnd::Quit) {
            return EntryEnd::Quit;
        }
    }
    return EntryEnd::Next;
}

// Before the stop marker's turn, the files of the batch that were set aside
// are waited for, each in the listing's order: close! ends the tool only
// after the files listed before it, as it does one by one.
EntryEnd WaitForTheSetAside(const Settings& settings, SideBySide& together, PassTables& tables)
{
    SettleRules waitForThem = SettlingOf(settings, tables.jobs);
    waitForThem.setAside = false;
    for (std::size_t i = 0; i < together.batch.count; ++i) {
        if (!together.batch.candidates[i].aside) {
            continue;
        }
        const char* name = together.batch.names[i].data();
        LongPath fullPath{};
        JoinFolderAndName(fullPath, settings.Dirname.data(), name);
        FileIdentity identity;
        const Readiness readiness = ReadyForItsJob(fullPath.data(), together.batch.candidates[i],
                                                   together.remembered, identity, waitForThem);
        if (ActOnReadiness(settings, fullPath.data(), name, readiness, identity, tables) ==
            EntryEnd::Quit) {
            return EntryEnd::Quit;
        }
    }
    return EntryEnd::Next;
}

// The stop marker `name`, after the batch before it has run. Files set aside
// in an earlier batch are no longer at hand to be waited for here, so the
// marker then waits for a later pass, which the files set aside bring.
EntryEnd StopAfterTheBatch(const Settings& settings, const char* name, bool asideEarlier,
                           SideBySide& together, PassTables& tables)
{
    if (asideEarlier) {
        return EntryEnd::Next;
    }
    if (WaitForTheSetAside(settings, together, tables) == EntryEnd::Quit) {
        return EntryEnd::Quit;
    }
    return StopAtMarker(settings, name);
}

// The pass over an open listing: the entries, a batch at a time, are settled
// side by side and then run one after another in the listing's order. The
// next batch's first readings are taken before a batch's wait, so that its
// own quiet period passes while this one's jobs run: a long listing waits
// once, not once a batch.
EntryEnd ExamineSideBySide(const Settings& settings, HANDLE listing, WIN32_FIND_DATAA& entry,
                           SideBySide& together, PassTables& tables)
{
    bool more = FillBatch(settings, listing, entry, together.batch);
    TakeFirstReadings(settings, together.batch, together.remembered);
    bool asideEarlier = false;  // a batch before this one set a file aside
    // Only a full batch has one after it; the stop marker waits its turn.
    while (more && !IsStopMarker(entry.cFileName)) {
        const bool moreAfterNext = FillBatch(settings, listing, entry, together.next);
        TakeFirstReadings(settings, together.next, together.remembered);
        if (RunBatch(settings, together, tables) == EntryEnd::Quit) {
            return EntryEnd::Quit;
        }
        asideEarlier = asideEarlier || together.setAside;
        std::swap(together.batch, together.next);
        more = moreAfterNext;
    }
    if (RunBatch(settings, together, tables) == EntryEnd::Quit) {
        return EntryEnd::Quit;
    }
    if (!more) {
        return EntryEnd::Next;
    }
    return StopAfterTheBatch(settings, entry.cFileName, asideEarlier, together, tables);
}

}  // namespace

PassEnd PassOverListing(SideBySide& together, const Settings& settings, HANDLE notification,
                        PassTables& tables, bool byChangeAlone, DWORD& listingError)
{
    // A failed file whose back-off has just ended would run in a pass now.
    if (byChangeAlone && together.quiet && ChangedOnlyBelow(notification) &&
        !RetryDue(tables.judged)) {
        return PassEnd::Unchanged;
    }
    together.setAside = false;  // this pass sets aside what still waits
    together.quiet = true;      // until an entry finds something to do
    WIN32_FIND_DATAA entry;
    const HANDLE listing = OpenListing(settings, entry, listingError);
    if (listing == INVALID_HANDLE_VALUE) {
        const PassEnd end = UnlistedEnd(listingError);
        if (end == PassEnd::Unlisted) {
            together.quiet = false;  // the entries it could not read may have work
        }
        return end;
    }
    // The entry that opens the listing is examined too: a folder without dot
    // entries (a drive's root) lists a real file first.
    return CloseListing(listing, ExamineSideBySide(settings, listing, entry, together, tables));
}

bool AsideDue(const SideBySide& together)
{
    return together.setAside && GetTickCount() - together.asideAt >= AsideRecheckMs;
}
