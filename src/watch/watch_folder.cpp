#include "watch/watch_folder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "job/ascii_case.h"
#include "job/notice.h"
#include "job/run_job.h"
#include "job/system_error_text.h"
#include "job/take_message.h"
#include "platform/platform.h"
#include "startup/folder_path.h"
#include "startup/name_filter.h"
#include "watch/held_aside.h"
#include "watch/job_slots.h"
#include "watch/settle_together.h"
#include "watch/settled_files.h"
#include "watch/show_system_error.h"
#include "watch/told_names.h"
#include "watch/wait_until_settled.h"

namespace {

constexpr DWORD IdleWaitMs = 50;
constexpr DWORD StopPauseMs = 500;
constexpr std::string_view StopMarker = "close!";
constexpr DWORD NotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// A pass normally follows a pass at once: the tool's own deletions signal a
// change, and a file written in one go may wake the tool three times (as it
// is made, written and closed), the last of which finds it ready. Past this
// many passes without a quiet wait in between, the notification is taken to
// be stuck (or its wait failing) and each further pass waits one idle slice
// first, so the tool never lists the folder at full speed for ever.
constexpr unsigned PassesBeforePacing = 3;

// Not every notification is signalled when the watched folder itself goes:
// Wine's is not, so a folder emptied, then deleted (and made again) would
// leave the tool deaf, since nothing signals a pass that would find it gone.
// After this many quiet waits in a row (2 s) the folder is looked at anyway;
// opening it costs far less than the waits.
constexpr unsigned QuietWaitsBeforeFolderCheck = 40;

// Stop: the stop marker was found (and deleted, if it could be). Quit: a
// quit message came during a job.
enum class EntryEnd { Next, Stop, Quit };
// Gone: the drop folder's path names nothing (the last error says so).
enum class FolderState { Known, Unknown, Gone };
// Quit: a quit message came during a job, or a quit was asked for before
// the listing (IsQuitAsked). Lost: the drop folder itself was deleted, renamed
// or replaced, or its notification failed for good: its changes can no
// longer be seen.
// Unlisted: the listing could not be read. Unchanged: nothing was listed,
// as only folders below changed since a pass that found nothing to do.
enum class PassEnd { Done, Stop, Quit, Lost, Unlisted, Unchanged };

// The caption of a notice about the drop folder itself: the platform's name
// for it (see FolderNoticeCaption).
const char* FolderCaption(const Settings& settings)
{
    return FolderNoticeCaption(settings.Dirname.data(), settings.SearchPattern.data());
}

// A listing that cannot be read (for another reason than having no entries:
// an empty drive root lists nothing) leaves every entry unexamined, the stop
// marker included. A network share may be out of reach for a moment, so the
// listing is tried again, after a pause that doubles from one idle slice up
// to a few seconds, until it works. Once the failures have lasted about a
// second, one notice says so; only a folder that is gone ends the tool, as
// every pass's look at the folder itself finds.
constexpr unsigned FirstRetrySlices = 1;
constexpr unsigned MostRetrySlices = 4000 / IdleWaitMs;
constexpr unsigned UnlistedSlicesBeforeNotice = 1000 / IdleWaitMs;

// The state of a streak of listings that failed; all zero while they work.
struct ListingRetry {
    unsigned pauseSlices = 0;   // the pause before the next try
    unsigned slicesLeft = 0;    // what is left of it
    unsigned slicesWaited = 0;  // idle slices waited since the first failure
    bool noticeShown = false;
};

// Takes at most one message off the queue; true when it was the quit message.
bool TakeQuitMessage()
{
    MSG message;
    return TakeWaitingMessage(message) && message.message == WM_QUIT;
}

void ShowPathTooLong(const Settings& settings, const char* name)
{
    ShowRefusal(
        settings.Dirname.data(), name,
        "The path of %s in %s would be longer than %u characters, so it is not run.\nThe file "
        "will not be removed.",
        name, settings.Dirname.data(), static_cast<unsigned>(TextBufferSize - 1));
}

void ShowBadName(const Settings& settings, const char* name)
{
    ShowRefusal(
        settings.Dirname.data(), name,
        "The listing of %s gave the name %s, which the system cannot open (a name with "
        "characters outside the system's code page is listed with a ? for each), so it is not "
        "run.\nThe file will not be removed.",
        settings.Dirname.data(), name);
}

// A file set aside (held by another process, or still changing) is looked
// at again by a pass of its own this long after the pass that set it aside,
// if no change has started one sooner.
constexpr DWORD AsideRecheckMs = 500;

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

// What a pass remembers from the passes before it, allocated once at start.
struct PassTables {
    JudgedFiles judged;
    std::unique_ptr<SideBySide> sideBySide;  // only where files settle side by side
    JobSlots slots;                          // only where jobs run more than one at a time
    JobsToJudge toJudge{};                   // the slots, for the waits of readiness
    JobsToJudge* jobs = nullptr;             // &toJudge where there are slots
    ToldNames badNames;                      // names told of as never to be opened
};

// True for a file found (as `now`) just as it stayed after its job: it is
// passed over until it changes. Nothing is read while nothing is remembered.
bool WaitsForAChangeNow(const JudgedFiles& judged, const char* fullPath)
{
    return judged.filled > 0 && WaitsForAChange(judged, ReadFileAt(fullPath));
}

bool IsStopMarker(const char* name)
{
    return EqualsIgnoringCase(name, StopMarker);
}

// Names that begin with a dot are never examined, nor names that the filter
// does not take. The stop marker is looked at whatever the filter: a folder
// that takes only *.pdf must still be stoppable.
bool PassedOver(const Settings& settings, const char* name)
{
    return name[0] == '.' || (!IsStopMarker(name) && !TakesName(settings.Names, name));
}

// True for a folder; false too when its kind cannot be read.
bool IsFolder(const char* fullPath)
{
    const DWORD attributes = GetFileAttributesA(fullPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Deletes the stop marker after a pause (which lets whoever dropped it close
// it); the tool ends either way. One that stays (another user's in a shared
// folder, or a folder of that name, which keeps the tool off a folder on
// purpose) ends each later start in its first pass: where notices are lines
// of a log, one names it and says why; elsewhere nothing is shown, since an
// unattended start would wait on a message box. One that is gone by then
// has done its work.
EntryEnd DeleteStopMarker(const Settings& settings, const char* fullPath)
{
    Sleep(StopPauseMs);
    if (DeleteFileA(fullPath) != 0) {
        return EntryEnd::Stop;
    }
    const DWORD error = GetLastError();
    if (NamesNothing(error) || !settings.SayWhenMarkerStays) {
        return EntryEnd::Stop;
    }
    ReasonText reason{};
    SystemErrorText(error, reason);
    ShowNotice(nullptr, nullptr, FolderCaption(settings), MB_ICONINFORMATION,
               "The stop marker %s could not be removed: %s.\nThe tool ends, and will end again "
               "at each start until the marker is removed.",
               fullPath, reason.data());
    return EntryEnd::Stop;
}

// Runs the job of a file that readiness has answered for. Readiness looks at
// an entry in a LongPath before the length of its path is judged here, so a
// folder or an unreadable file never gets a notice. Quit when a quit message
// came while the job ran (or, with more than one job at a time, while it
// waited for a slot): the pass ends after it.
EntryEnd ActOnReadiness(const Settings& settings, const char* fullPath, const char* name,
                        Readiness readiness, const FileIdentity& identity, PassTables& tables)
{
    JudgedFiles& judged = tables.judged;
    switch (readiness) {
        case Readiness::Skip:
        case Readiness::Held:
        case Readiness::Changing: return EntryEnd::Next;
        case Readiness::BadName:
            if (FirstTimeTold(tables.badNames, name)) {
                ShowBadName(settings, name);
            }
            return EntryEnd::Next;
        case Readiness::Ready: break;
    }
    if (std::strlen(fullPath) >= TextBufferSize) {
        ShowPathTooLong(settings, name);
        KeepUntilChanged(judged, identity);  // its path stays too long: told once
        return EntryEnd::Next;
    }
    if (tables.slots.count > 0) {
        return RunInASlot(settings, tables.slots, fullPath, name, identity, judged)
                   ? EntryEnd::Quit
                   : EntryEnd::Next;
    }
    return RunJob(settings, fullPath, name, identity, &judged) ? EntryEnd::Quit : EntryEnd::Next;
}

// Handles one listing entry; anything but Next ends the pass.
EntryEnd ExamineEntry(const Settings& settings, const char* name, PassTables& tables)
{
    if (PassedOver(settings, name)) {
        return EntryEnd::Next;
    }
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name);  // always fits a LongPath
    if (IsStopMarker(name)) {
        return DeleteStopMarker(settings, fullPath.data());
    }
    if (InAJob(tables.slots, fullPath.data()) ||
        WaitsForAChangeNow(tables.judged, fullPath.data())) {
        return EntryEnd::Next;
    }
    FileIdentity identity;
    const Readiness readiness =
        WaitUntilSettled(fullPath.data(), identity, SettlingOf(settings, tables.jobs));
    return ActOnReadiness(settings, fullPath.data(), name, readiness, identity, tables);
}

// Moves `entry` on to the listing's next entry; false at the end of the
// listing, and once a quit is asked for: the pass then ends after the file at
// hand, as it does after a job that a quit message came during.
bool NextEntry(HANDLE listing, WIN32_FIND_DATAA& entry)
{
    return !IsQuitAsked() && FindNextFileA(listing, &entry) != 0;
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
                      settings.Jobs.heldLong);
    }
    return true;
}

// Before the stop marker's turn, the files of the batch that were set aside
// are waited for, each in the listing's order: close! ends the tool only
// after the files listed before it, as it does one by one.
EntryEnd WaitForTheSetAside(const Settings& settings, PassTables& tables)
{
    SideBySide& together = *tables.sideBySide;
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

// The faster settling's pass over an open listing: the entries, a batch at a
// time, are settled side by side and then run one after another in the
// listing's order, each checked once more just before its job. One that is
// not ready then is set aside, and the files behind it go on. The next
// batch's first readings are taken before a batch's wait, so that its own
// quiet period passes while this one's jobs run: a long listing waits once,
// not once a batch.
EntryEnd ExamineSideBySide(const Settings& settings, HANDLE listing, WIN32_FIND_DATAA& entry,
                           PassTables& tables)
{
    SideBySide& together = *tables.sideBySide;
    const JudgedFiles& judged = tables.judged;
    bool more = FillBatch(settings, listing, entry, together.batch);
    TakeFirstReadings(settings, together.batch, together.remembered);
    bool asideEarlier = false;  // a batch before this one set a file aside
    for (;;) {
        // Only a full batch has one after it; the stop marker waits its turn.
        const bool nextRead = more && !IsStopMarker(entry.cFileName);
        bool moreAfterNext = false;
        if (nextRead) {
            moreAfterNext = FillBatch(settings, listing, entry, together.next);
            TakeFirstReadings(settings, together.next, together.remembered);
        }
        FinishSettling(settings, together.batch, together.remembered, tables.jobs);
        for (std::size_t i = 0; i < together.batch.count; ++i) {
            const char* name = together.batch.names[i].data();
            LongPath fullPath{};
            JoinFolderAndName(fullPath, settings.Dirname.data(), name);
            // The batch's own reading tells a file that stays as it stayed after its job.
            if ((judged.filled > 0 &&
                 WaitsForAChange(judged, together.batch.candidates[i].first)) ||
                InAJob(tables.slots, fullPath.data())) {
                continue;
            }
            FileIdentity identity;
            const Readiness readiness =
                ReadyForItsJob(fullPath.data(), together.batch.candidates[i], together.remembered,
                               identity, SettlingOf(settings, tables.jobs));
            if (together.quiet && (readiness != Readiness::Skip || !IsFolder(fullPath.data()))) {
                together.quiet = false;
            }
            if (SetAside(settings, together, i, fullPath.data(), readiness)) {
                continue;
            }
            if (ActOnReadiness(settings, fullPath.data(), name, readiness, identity, tables) ==
                EntryEnd::Quit) {
                return EntryEnd::Quit;
            }
        }
        if (nextRead) {
            asideEarlier = asideEarlier || together.setAside;
            std::swap(together.batch, together.next);
            more = moreAfterNext;
            continue;
        }
        if (!more) {
            return EntryEnd::Next;
        }
        // The stop marker: files set aside in an earlier batch are no longer
        // at hand to be waited for here, so the marker waits for a later
        // pass, which the files set aside bring.
        if (asideEarlier) {
            return EntryEnd::Next;
        }
        if (WaitForTheSetAside(settings, tables) == EntryEnd::Quit) {
            return EntryEnd::Quit;
        }
        return ExamineEntry(settings, entry.cFileName, tables);  // the stop marker ends it
    }
}

// Opens the drop folder itself (not its content), sharing everything so that
// no one else is hindered by it.
HANDLE OpenDropFolder(const Settings& settings)
{
    return CreateFileA(settings.Dirname.data(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Reads the identity of the drop folder itself into `identity`. Only a folder
// that is gone is told apart from one that cannot be read for another reason.
FolderState ReadFolderIdentity(const Settings& settings, FileIdentity& identity)
{
    const HANDLE folder = OpenDropFolder(settings);
    if (folder == INVALID_HANDLE_VALUE) {
        return NamesNothing(GetLastError()) ? FolderState::Gone : FolderState::Unknown;
    }
    identity = ReadFileIdentity(folder);
    CloseHandle(folder);
    return identity.known ? FolderState::Known : FolderState::Unknown;
}

// Whether Dirname still names the folder being watched. A drop folder
// deleted, renamed away or replaced by a new one of the same name would leave
// the tool watching nothing (or the old folder) for ever, while its listing
// showed the new one: the tool ends instead, with the reason, so that whoever
// started it can start it again. False after the notice.
bool SameFolderStillThere(const Settings& settings, const FileIdentity& watched)
{
    if (!watched.known) {
        return true;
    }
    FileIdentity now;
    switch (ReadFolderIdentity(settings, now)) {
        case FolderState::Gone: ShowSystemError(FolderCaption(settings)); return false;
        case FolderState::Unknown: return true;  // only a folder that is gone is lost
        case FolderState::Known: break;
    }
    if (!IsSameFile(now, watched)) {
        ShowNotice(nullptr, nullptr, FolderCaption(settings), MB_ICONINFORMATION,
                   "The drop folder %s was replaced by another folder of the same name, whose "
                   "changes cannot be seen, so the tool ends.",
                   settings.Dirname.data());
        return false;
    }
    return true;
}

// Whether the notification still watches the folder that Dirname names.
bool StillWatched(const Settings& settings, HANDLE notification, const FileIdentity& watched)
{
    if (FindNextChangeNotification(notification) == 0) {
        ShowSystemError(FolderCaption(settings));
        return false;
    }
    return SameFolderStillThere(settings, watched);
}

// One reading of the listing. The notification is re-armed first, so that
// every change made during the pass, the tool's own deletions included,
// starts the next one. Where files settle side by side, a pass that only a
// change came for, after a pass that found nothing to do, lists nothing when
// that change was only in folders below: the folder's own entries are as
// that pass found them, and so would its outcome be. (A drop folder with
// many entries that are never run would otherwise be listed whole at every
// change in a busy subfolder.)
PassEnd MakePass(const Settings& settings, HANDLE notification, const FileIdentity& folder,
                 PassTables& tables, bool byChangeAlone, DWORD& listingError)
{
    if (!StillWatched(settings, notification, folder)) {
        return PassEnd::Lost;
    }
    if (IsQuitAsked()) {
        return PassEnd::Quit;  // no file is waited for or run any more
    }
    if (tables.sideBySide != nullptr) {
        SideBySide& together = *tables.sideBySide;
        // A failed file whose back-off has just ended would run in a pass now.
        if (byChangeAlone && together.quiet && ChangedOnlyBelow(notification) &&
            !RetryDue(tables.judged)) {
            return PassEnd::Unchanged;
        }
        together.setAside = false;  // this pass sets aside what still waits
        together.quiet = true;      // until an entry finds something to do
    }
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA(settings.SearchPattern.data(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        listingError = GetLastError();
        FindClose(listing);
        const bool empty =
            listingError == ERROR_FILE_NOT_FOUND || listingError == ERROR_NO_MORE_FILES;
        if (!empty && tables.sideBySide != nullptr) {
            tables.sideBySide->quiet = false;
        }
        return empty ? PassEnd::Done : PassEnd::Unlisted;
    }
    // The entry that opens the listing is examined too: a folder without dot
    // entries (a drive's root) lists a real file first.
    EntryEnd end = EntryEnd::Next;
    if (tables.sideBySide != nullptr) {
        end = ExamineSideBySide(settings, listing, entry, tables);
    } else {
        do {
            end = ExamineEntry(settings, entry.cFileName, tables);
        } while (end == EntryEnd::Next && NextEntry(listing, entry));
    }
    FindClose(listing);
    switch (end) {
        case EntryEnd::Next: break;
        case EntryEnd::Stop: return PassEnd::Stop;
        case EntryEnd::Quit: return PassEnd::Quit;
    }
    return PassEnd::Done;
}

// Notes a listing that failed with `error`: the pause before the next try
// doubles, and once the failures have lasted a while one notice says why.
void NoteUnlisted(const Settings& settings, ListingRetry& retry, DWORD error)
{
    retry.pauseSlices = retry.pauseSlices == 0 ? FirstRetrySlices
                                               : std::min(retry.pauseSlices * 2, MostRetrySlices);
    retry.slicesLeft = retry.pauseSlices;
    if (retry.noticeShown || retry.slicesWaited < UnlistedSlicesBeforeNotice) {
        return;
    }
    retry.noticeShown = true;
    ReasonText reason{};
    SystemErrorText(error, reason);
    ShowNotice(nullptr, nullptr, FolderCaption(settings), MB_ICONINFORMATION,
               "The drop folder %s cannot be listed: %s.\nThe tool tries again every few "
               "seconds and goes on once it can.",
               settings.Dirname.data(), reason.data());
}

// One idle slice of the pause before a listing is tried again; true when the
// pause is over. A change does not cut it short: the notification stays
// signalled until the try re-arms it, and a slice that it (or a failing wait)
// would end at once is slept instead, so that the pace holds.
bool RetryPauseOver(HANDLE notification, ListingRetry& retry)
{
    if (WaitForSingleObject(notification, IdleWaitMs) != WAIT_TIMEOUT) {
        Sleep(IdleWaitMs);
    }
    ++retry.slicesWaited;
    return --retry.slicesLeft == 0;
}

// True once files set aside by the last pass are due to be looked at again.
bool AsideDue(const PassTables& tables)
{
    const SideBySide* together = tables.sideBySide.get();
    return together != nullptr && together->setAside &&
           GetTickCount() - together->asideAt >= AsideRecheckMs;
}

// The idle cycle and the passes, until the tool is to end; its exit code.
int WatchUntilTheEnd(const Settings& settings, HANDLE notification, const FileIdentity& folder,
                     PassTables& tables)
{
    unsigned passesWithoutQuiet = 0;
    ListingRetry retry;
    unsigned quietWaits = 0;
    // Files left from before a restart are otherwise run only once something
    // in the folder changes.
    bool passDue = settings.ScanAtStart;
    for (;;) {
        if (TakeQuitMessage()) {
            return WatchStoppedExitCode;
        }
        // Jobs that ended while the tool waited are judged, each by itself.
        // A file may stay after its job without a change to tell (its
        // deletion refused): the next pass lists the folder whatever starts it.
        if (tables.slots.running > 0) {
            const std::size_t running = tables.slots.running;
            JudgeEndedJobs(settings, tables.slots, tables.judged);
            if (tables.slots.running < running && tables.sideBySide != nullptr) {
                tables.sideBySide->quiet = false;
            }
        }
        // A failed file whose back-off has ended is run again by a pass of its
        // own, and so is a file set aside, a little after it was.
        passDue = passDue || RetryDue(tables.judged) || AsideDue(tables);
        // A listing that failed is tried again once its pause is over; else a
        // change starts a pass, and so does a failed wait.
        if (retry.slicesLeft > 0) {
            if (!RetryPauseOver(notification, retry)) {
                continue;
            }
            passesWithoutQuiet = 0;
        } else if (!passDue && WaitForSingleObject(notification, IdleWaitMs) == WAIT_TIMEOUT) {
            passesWithoutQuiet = 0;
            if (++quietWaits == QuietWaitsBeforeFolderCheck) {
                quietWaits = 0;
                if (!SameFolderStillThere(settings, folder)) {
                    return WatchLostExitCode;
                }
            }
            continue;
        }
        quietWaits = 0;
        const bool byChangeAlone = !passDue;
        passDue = false;
        if (++passesWithoutQuiet > PassesBeforePacing) {
            Sleep(IdleWaitMs);
        }
        DWORD listingError = 0;
        NotePassStart(tables.judged);
        const PassEnd end =
            MakePass(settings, notification, folder, tables, byChangeAlone, listingError);
        // A pass that listed nothing looked at no failed file: a retry that
        // came due meanwhile is still to be made.
        if (end != PassEnd::Unchanged) {
            ScheduleNextRetry(tables.judged);
        }
        if (end == PassEnd::Unlisted) {
            NoteUnlisted(settings, retry, listingError);
        } else {
            retry = {};
        }
        switch (end) {
            case PassEnd::Done:
            case PassEnd::Unlisted:
            case PassEnd::Unchanged: break;
            case PassEnd::Stop:
            case PassEnd::Quit: return WatchStoppedExitCode;
            case PassEnd::Lost: return WatchLostExitCode;
        }
    }
}

}  // namespace

int WatchFolder(const Settings& settings)
{
    const HANDLE notification =
        FindFirstChangeNotificationA(settings.Dirname.data(), TRUE, NotifyFilter);
    if (notification == INVALID_HANDLE_VALUE) {
        ShowSystemError(FolderCaption(settings));
        return WatchLostExitCode;
    }
    AnnounceWatch(settings.Dirname.data());
    // A folder gone between the set-up and this first look is lost already:
    // with no identity taken, no later pass could tell.
    FileIdentity folder;
    int exitCode = WatchLostExitCode;
    if (ReadFolderIdentity(settings, folder) == FolderState::Gone) {
        ShowSystemError(FolderCaption(settings));
    } else {
        // Allocated here once, never in a pass; the side-by-side tables and
        // the job slots only where the settings ask for them.
        const std::unique_ptr<PassTables> tables = std::make_unique<PassTables>();
        if (settings.SettleTogether) {
            tables->sideBySide = std::make_unique<SideBySide>();
        }
        MakeJobSlots(settings, tables->slots);
        if (tables->slots.count > 0) {
            tables->toJudge = JobsToJudge{&settings, &tables->slots, &tables->judged};
            tables->jobs = &tables->toJudge;
        }
        exitCode = WatchUntilTheEnd(settings, notification, folder, *tables);
        // However the tool ends, the jobs it started finish and are judged.
        FinishAllJobs(settings, tables->slots, tables->judged);
    }
    FindCloseChangeNotification(notification);
    return exitCode;
}
