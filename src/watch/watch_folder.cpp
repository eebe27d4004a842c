#include "watch/watch_folder.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "job/ascii_case.h"
#include "job/notice.h"
#include "job/run_job.h"
#include "job/take_message.h"
#include "platform/platform.h"
#include "startup/folder_path.h"
#include "watch/settle_together.h"
#include "watch/settled_files.h"
#include "watch/show_system_error.h"
#include "watch/wait_until_settled.h"

namespace {

constexpr DWORD IdleWaitMs = 50;
constexpr DWORD StopPauseMs = 500;
constexpr std::string_view StopMarker = "close!";
constexpr DWORD NotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// A pass normally follows a pass at once: the tool's own deletions signal a
// change. Past this many passes without a quiet wait in between, the
// notification is taken to be stuck (or its wait failing) and each further
// pass waits one idle slice first, so the tool never lists the folder at full
// speed for ever.
constexpr unsigned PassesBeforePacing = 2;

// Not every notification is signalled when the watched folder itself goes:
// Wine's is not, so a folder emptied, then deleted (and made again) would
// leave the tool deaf, since nothing signals a pass that would find it gone.
// After this many quiet waits in a row (2 s) the folder is looked at anyway;
// opening it costs far less than the waits.
constexpr unsigned QuietWaitsBeforeFolderCheck = 40;

enum class EntryEnd { Next, Stop };
// Gone: the drop folder's path names nothing (the last error says so).
enum class FolderState { Known, Unknown, Gone };
// Lost: the drop folder itself was deleted, renamed or replaced, or its
// notification failed for good: its changes can no longer be seen.
enum class PassEnd { Done, Stop, Lost, Unlisted };

// A listing that cannot be read (for another reason than having no entries:
// an empty drive root lists nothing) leaves every entry unexamined, the stop
// marker included: the pass is made again at the next idle cycle, as if a
// change were pending. Refused this many passes in a row (about a second,
// with the pacing), the folder is taken to be unreadable for good, which
// would leave the tool deaf: it ends with 1 and the platform's reason, as
// when the folder is lost.
constexpr unsigned MostUnlistedPasses = 20;

// Takes at most one message off the queue; true when it was the quit message.
bool TakeQuitMessage()
{
    MSG message;
    return TakeWaitingMessage(message) && message.message == WM_QUIT;
}

void ShowPathTooLong(const Settings& settings, const char* name)
{
    ShowRefusal(
        name,
        "The path of %s in %s would be longer than %u characters, so it is not run.\nThe file "
        "will not be removed.",
        name, settings.Dirname.data(), static_cast<unsigned>(TextBufferSize - 1));
}

void ShowBadName(const Settings& settings, const char* name)
{
    ShowRefusal(
        name,
        "The listing of %s gave the name %s, which the system cannot open (a name with "
        "characters outside the system's code page is listed with a ? for each), so it is not "
        "run.\nThe file will not be removed.",
        settings.Dirname.data(), name);
}

// What the tables of the faster settling hold, allocated once at start.
struct SideBySide {
    SettledFiles remembered;
    Batch batch;
};

// Names that begin with a dot are never examined.
bool PassedOver(const char* name)
{
    return name[0] == '.';
}

bool IsStopMarker(const char* name)
{
    return EqualsIgnoringCase(name, StopMarker);
}

void DeleteStopMarker(const char* fullPath)
{
    Sleep(StopPauseMs);
    DeleteFileA(fullPath);
}

// Runs the job of a file that readiness has answered for. Readiness looks at
// an entry in a LongPath before the length of its path is judged here, so a
// folder or an unreadable file never gets a notice.
void HandOn(const Settings& settings, const char* fullPath, const char* name, Readiness readiness,
            const FileIdentity& identity)
{
    switch (readiness) {
        case Readiness::Skip: return;
        case Readiness::BadName: ShowBadName(settings, name); return;
        case Readiness::Ready: break;
    }
    if (std::strlen(fullPath) >= TextBufferSize) {
        ShowPathTooLong(settings, name);
    } else {
        RunJob(settings, fullPath, name, identity);
    }
}

// Handles one listing entry; Stop when it was the stop marker.
EntryEnd ExamineEntry(const Settings& settings, const char* name)
{
    if (PassedOver(name)) {
        return EntryEnd::Next;
    }
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name);  // always fits a LongPath
    if (IsStopMarker(name)) {
        DeleteStopMarker(fullPath.data());
        return EntryEnd::Stop;
    }
    FileIdentity identity;
    const Readiness readiness = WaitUntilSettled(fullPath.data(), identity);
    HandOn(settings, fullPath.data(), name, readiness, identity);
    return EntryEnd::Next;
}

// Takes entries from the listing into the batch, from the one in `entry` on,
// until the listing ends (false), the batch is full or the stop marker comes
// (true: `entry` holds the first entry not taken).
bool FillBatch(HANDLE listing, WIN32_FIND_DATAA& entry, Batch& batch)
{
    batch.count = 0;
    for (;;) {
        if (!PassedOver(entry.cFileName)) {
            if (IsStopMarker(entry.cFileName) || !AddCandidate(batch, entry.cFileName)) {
                return true;
            }
        }
        if (FindNextFileA(listing, &entry) == 0) {
            return false;
        }
    }
}

// The faster settling's pass over an open listing: the entries, a batch at a
// time, are settled side by side and then run one after another in the
// listing's order, each checked once more just before its job.
EntryEnd ExamineSideBySide(const Settings& settings, HANDLE listing, WIN32_FIND_DATAA& entry,
                           SideBySide& tables)
{
    for (;;) {
        const bool more = FillBatch(listing, entry, tables.batch);
        SettleSideBySide(settings, tables.batch, tables.remembered);
        for (std::size_t i = 0; i < tables.batch.count; ++i) {
            const char* name = tables.batch.names[i].data();
            LongPath fullPath{};
            JoinFolderAndName(fullPath, settings.Dirname.data(), name);
            FileIdentity identity;
            const Readiness readiness = ReadyForItsJob(fullPath.data(), tables.batch.candidates[i],
                                                       tables.remembered, identity);
            HandOn(settings, fullPath.data(), name, readiness, identity);
        }
        if (!more) {
            return EntryEnd::Next;
        }
        if (IsStopMarker(entry.cFileName)) {
            return ExamineEntry(settings, entry.cFileName);
        }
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
        case FolderState::Gone: ShowSystemError(settings.SearchPattern.data()); return false;
        case FolderState::Unknown: return true;  // only a folder that is gone is lost
        case FolderState::Known: break;
    }
    if (!IsSameFile(now, watched)) {
        ShowNotice(nullptr, settings.SearchPattern.data(), MB_ICONINFORMATION,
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
        ShowSystemError(settings.SearchPattern.data());
        return false;
    }
    return SameFolderStillThere(settings, watched);
}

// One reading of the listing. The notification is re-armed first, so that
// every change made during the pass, the tool's own deletions included,
// starts the next one.
PassEnd MakePass(const Settings& settings, HANDLE notification, const FileIdentity& folder,
                 SideBySide* sideBySide, DWORD& listingError)
{
    if (!StillWatched(settings, notification, folder)) {
        return PassEnd::Lost;
    }
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA(settings.SearchPattern.data(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        listingError = GetLastError();
        FindClose(listing);
        const bool empty =
            listingError == ERROR_FILE_NOT_FOUND || listingError == ERROR_NO_MORE_FILES;
        return empty ? PassEnd::Done : PassEnd::Unlisted;
    }
    // The entry that opens the listing is examined too: a folder without dot
    // entries (a drive's root) lists a real file first.
    EntryEnd end = EntryEnd::Next;
    if (sideBySide != nullptr) {
        end = ExamineSideBySide(settings, listing, entry, *sideBySide);
    } else {
        do {
            end = ExamineEntry(settings, entry.cFileName);
        } while (end == EntryEnd::Next && FindNextFileA(listing, &entry) != 0);
    }
    FindClose(listing);
    return end == EntryEnd::Stop ? PassEnd::Stop : PassEnd::Done;
}

// The idle cycle and the passes, until the tool is to end; its exit code.
int WatchUntilTheEnd(const Settings& settings, HANDLE notification, const FileIdentity& folder)
{
    // Allocated here once, never in a pass; not at all in the default mode.
    const std::unique_ptr<SideBySide> sideBySide =
        settings.SettleTogether ? std::make_unique<SideBySide>() : nullptr;
    unsigned passesWithoutQuiet = 0;
    unsigned unlistedPasses = 0;
    unsigned quietWaits = 0;
    // Files left from before a restart are otherwise run only once something
    // in the folder changes.
    bool passDue = settings.ScanAtStart;
    for (;;) {
        if (TakeQuitMessage()) {
            return WatchStoppedExitCode;
        }
        // A failed wait starts a pass like a change does.
        if (!passDue && unlistedPasses == 0 &&
            WaitForSingleObject(notification, IdleWaitMs) == WAIT_TIMEOUT) {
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
        passDue = false;
        if (++passesWithoutQuiet > PassesBeforePacing) {
            Sleep(IdleWaitMs);
        }
        DWORD listingError = 0;
        const PassEnd end =
            MakePass(settings, notification, folder, sideBySide.get(), listingError);
        unlistedPasses = end == PassEnd::Unlisted ? unlistedPasses + 1 : 0;
        if (unlistedPasses == MostUnlistedPasses) {
            ShowSystemError(settings.SearchPattern.data(), listingError);
            return WatchLostExitCode;
        }
        if (end == PassEnd::Stop) {
            return WatchStoppedExitCode;
        }
        if (end == PassEnd::Lost) {
            return WatchLostExitCode;
        }
    }
}

}  // namespace

int WatchFolder(const Settings& settings)
{
    const HANDLE notification =
        FindFirstChangeNotificationA(settings.Dirname.data(), TRUE, NotifyFilter);
    if (notification == INVALID_HANDLE_VALUE) {
        ShowSystemError(settings.SearchPattern.data());
        return WatchLostExitCode;
    }
    // A folder gone between the set-up and this first look is lost already:
    // with no identity taken, no later pass could tell.
    FileIdentity folder;
    int exitCode = WatchLostExitCode;
    if (ReadFolderIdentity(settings, folder) == FolderState::Gone) {
        ShowSystemError(settings.SearchPattern.data());
    } else {
        exitCode = WatchUntilTheEnd(settings, notification, folder);
    }
    FindCloseChangeNotification(notification);
    return exitCode;
}
