#include "watch/watch_folder.h"

#include <cstddef>
#include <memory>
#include <optional>

#include "job/file_identity.h"
#include "job/judged_files.h"
#include "job/take_message.h"
#include "platform/platform.h"
#include "watch/drop_folder.h"
#include "watch/job_slots.h"
#include "watch/listing_retry.h"
#include "watch/pass_one_by_one.h"
#include "watch/pass_side_by_side.h"
#include "watch/pass_steps.h"
#include "watch/show_system_error.h"

namespace {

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

// The folder being watched: its change notification, and what it was at start.
struct Watched {
    HANDLE notification;
    const FileIdentity& folder;
};

// What the idle cycle keeps from one turn to the next.
struct IdleState {
    unsigned passesWithoutQuiet = 0;
    ListingRetry retry;
    unsigned quietWaits = 0;
    bool passDue = false;  // a pass is to be made whatever the notification says
};

// What one turn of the idle cycle leads to.
enum class Wake { Idle, Pass, Lost };

// Takes at most one message off the queue; true when it was the quit message.
bool TakeQuitMessage()
{
    MSG message;
    return TakeWaitingMessage(message) && message.message == WM_QUIT;
}

// Judges the jobs that ended while the tool waited, each by itself. A file
// may stay after its job without a change to tell (its deletion refused):
// the next pass lists the folder whatever starts it.
template <class Mode>
void JudgeWhatEnded(const Settings& settings, PassTables& tables, Mode& mode)
{
    if (tables.slots.running == 0) {
        return;
    }
    const std::size_t running = tables.slots.running;
    JudgeEndedJobs(settings, tables.slots, tables.judged);
    if (tables.slots.running < running) {
        NoteJobsEnded(mode);
    }
}

// A quiet wait: the notification slept through a whole idle slice. Every so
// often the folder itself is looked at, since its loss is not always told.
Wake QuietWait(const Settings& settings, const FileIdentity& folder, IdleState& idle)
{
    idle.passesWithoutQuiet = 0;
    if (++idle.quietWaits != QuietWaitsBeforeFolderCheck) {
        return Wake::Idle;
    }
    idle.quietWaits = 0;
    return SameFolderStillThere(settings, folder) ? Wake::Idle : Wake::Lost;
}

// One turn of the idle cycle. A listing that failed is tried again once its
// pause is over; else a change starts a pass, and so does a failed wait, and
// a pass that is due starts at once.
Wake IdleCycle(const Settings& settings, const Watched& watched, IdleState& idle)
{
    if (idle.retry.slicesLeft > 0) {
        if (!RetryPauseOver(watched.notification, idle.retry)) {
            return Wake::Idle;
        }
        idle.passesWithoutQuiet = 0;
        return Wake::Pass;
    }
    if (!idle.passDue && WaitForSingleObject(watched.notification, IdleWaitMs) == WAIT_TIMEOUT) {
        ReportWaiting();
        return QuietWait(settings, watched.folder, idle);
    }
    return Wake::Pass;
}

// One reading of the listing, in the settling's own way. The notification
// is re-armed first, so that every change made during the pass, the tool's
// own deletions included, starts the next one.
template <class Mode>
PassEnd MakePass(const Settings& settings, const Watched& watched, PassTables& tables, Mode& mode,
                 bool byChangeAlone, DWORD& listingError)
{
    if (!StillWatched(settings, watched.notification, watched.folder)) {
        return PassEnd::Lost;
    }
    if (IsQuitAsked()) {
        return PassEnd::Quit;  // no file is waited for or run any more
    }
    return PassOverListing(mode, settings, watched.notification, tables, byChangeAlone,
                           listingError);
}

// A pass, paced where passes follow each other without a quiet wait, and
// what it leaves for the retries of failed files and of the listing.
template <class Mode>
PassEnd PassStep(const Settings& settings, const Watched& watched, PassTables& tables, Mode& mode,
                 IdleState& idle)
{
    idle.quietWaits = 0;
    const bool byChangeAlone = !idle.passDue;
    idle.passDue = false;
    if (++idle.passesWithoutQuiet > PassesBeforePacing) {
        Sleep(IdleWaitMs);
    }
    DWORD listingError = 0;
    NotePassStart(tables.judged);
    const PassEnd end = MakePass(settings, watched, tables, mode, byChangeAlone, listingError);
    // A pass that listed nothing looked at no failed file: a retry that
    // came due meanwhile is still to be made.
    if (end != PassEnd::Unchanged) {
        ScheduleNextRetry(tables.judged);
    }
    if (end == PassEnd::Unlisted) {
        NoteUnlisted(settings, idle.retry, listingError);
    } else {
        idle.retry = {};
    }
    return end;
}

// The tool's exit code after a pass that ended as `end`; none while it goes on.
std::optional<int> ExitCodeAfter(PassEnd end)
{
    switch (end) {
        case PassEnd::Done:
        case PassEnd::Unlisted:
        case PassEnd::Unchanged: break;
        case PassEnd::Stop:
        case PassEnd::Quit: return WatchStoppedExitCode;
        case PassEnd::Lost: return WatchLostExitCode;
    }
    return std::nullopt;
}

// The idle cycle and the passes, until the tool is to end; its exit code.
template <class Mode>
int WatchUntilTheEnd(const Settings& settings, const Watched& watched, PassTables& tables,
                     Mode& mode)
{
    IdleState idle;
    // Files left from before a restart are otherwise run only once something
    // in the folder changes.
    idle.passDue = settings.ScanAtStart;
    for (;;) {
        if (TakeQuitMessage()) {
            return WatchStoppedExitCode;
        }
        JudgeWhatEnded(settings, tables, mode);
        // A failed file whose back-off has ended is run again by a pass of its
        // own, and so is a file set aside, a little after it was.
        idle.passDue = idle.passDue || RetryDue(tables.judged) || AsideDue(mode);
        switch (IdleCycle(settings, watched, idle)) {
            case Wake::Idle: continue;
            case Wake::Lost: return WatchLostExitCode;
            case Wake::Pass: break;
        }
        if (const std::optional<int> exitCode =
                ExitCodeAfter(PassStep(settings, watched, tables, mode, idle))) {
            return *exitCode;
        }
    }
}

// The pass tables, allocated here once, never in a pass; the job slots only
// where the settings ask for more than one job at a time.
std::unique_ptr<PassTables> MakePassTables(const Settings& settings)
{
    std::unique_ptr<PassTables> tables = std::make_unique<PassTables>();
    MakeJobSlots(settings, tables->slots);
    if (tables->slots.count > 0) {
        tables->toJudge = JobsToJudge{&settings, &tables->slots, &tables->judged};
        tables->jobs = &tables->toJudge;
    }
    return tables;
}

// Watches in the settling that the settings ask for, chosen here once; the
// side-by-side tables are allocated only where files settle side by side.
int WatchInItsMode(const Settings& settings, const Watched& watched, PassTables& tables)
{
    if (settings.SettleTogether) {
        const std::unique_ptr<SideBySide> together = std::make_unique<SideBySide>();
        return WatchUntilTheEnd(settings, watched, tables, *together);
    }
    OneByOne oneByOne;
    return WatchUntilTheEnd(settings, watched, tables, oneByOne);
}

// Everything after the notification is set up, until the tool is to end.
// A folder gone between the set-up and this first look is lost already:
// with no identity taken, no later pass could tell.
int WatchFromTheStart(const Settings& settings, HANDLE notification)
{
    FileIdentity folder;
    if (ReadFolderIdentity(settings, folder) == FolderState::Gone) {
        ShowSystemError(FolderCaption(settings));
        return WatchLostExitCode;
    }
    const std::unique_ptr<PassTables> tables = MakePassTables(settings);
    const int exitCode = WatchInItsMode(settings, Watched{notification, folder}, *tables);
    // However the tool ends, the jobs it started finish and are judged.
    FinishAllJobs(settings, tables->slots, tables->judged);
    return exitCode;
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
    const int exitCode = WatchFromTheStart(settings, notification);
    FindCloseChangeNotification(notification);
    return exitCode;
}
