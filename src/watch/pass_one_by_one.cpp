#include "watch/pass_one_by_one.h"

#include "job/file_identity.h"
#include "job/judged_files.h"
#include "startup/folder_path.h"
#include "watch/ready_file.h"
#include "watch/wait_until_settled.h"

namespace {

// True for a file found (as `now`) just as it stayed after its job: it is
// passed over until it changes. Nothing is read while nothing is remembered,
// here or in the platform's record of jobs.
bool WaitsForAChangeNow(const Settings& settings, JudgedFiles& judged, const char* fullPath)
{
    return (judged.filled > 0 || settings.RecallFailures) &&
           WaitsForAChange(judged, ReadFileAt(fullPath), settings.RecallFailures);
}

// Handles one listing entry; anything but Next ends the pass.
EntryEnd ExamineEntry(const Settings& settings, const char* name, PassTables& tables)
{
    if (PassedOver(settings, name)) {
        return EntryEnd::Next;
    }
    if (IsStopMarker(name)) {
        return StopAtMarker(settings, name);
    }
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name);  // always fits a LongPath
    if (InAJob(tables.slots, fullPath.data()) ||
        WaitsForAChangeNow(settings, tables.judged, fullPath.data())) {
        return EntryEnd::Next;
    }
    FileIdentity identity;
    const Readiness readiness =
        WaitUntilSettled(fullPath.data(), identity, SettlingOf(settings, tables.jobs));
    return ActOnReadiness(settings, fullPath.data(), name, readiness, identity, tables);
}

}  // namespace

PassEnd PassOverListing(OneByOne&, const Settings& settings, HANDLE, PassTables& tables, bool,
                        DWORD& listingError)
{
    WIN32_FIND_DATAA entry;
    const HANDLE listing = OpenListing(settings, entry, listingError);
    if (listing == INVALID_HANDLE_VALUE) {
        return UnlistedEnd(listingError);
    }
    // The entry that opens the listing is examined too: a folder without dot
    // entries (a drive's root) lists a real file first.
    EntryEnd end = EntryEnd::Next;
    do {
        end = ExamineEntry(settings, entry.cFileName, tables);
    } while (end == EntryEnd::Next && NextEntry(listing, entry));
    return CloseListing(listing, end);
}
