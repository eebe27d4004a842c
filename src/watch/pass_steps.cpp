#include "watch/pass_steps.h"

#include <string_view>

#include "job/ascii_case.h"
#include "job/notice.h"
#include "job/system_error_text.h"
#include "startup/folder_path.h"
#include "startup/name_filter.h"

namespace {

constexpr DWORD StopPauseMs = 500;
constexpr std::string_view StopMarker = "close!";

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

}  // namespace

const char* FolderCaption(const Settings& settings)
{
    return FolderNoticeCaption(settings.Dirname.data(), settings.SearchPattern.data());
}

bool IsStopMarker(const char* name)
{
    return EqualsIgnoringCase(name, StopMarker);
}

bool PassedOver(const Settings& settings, const char* name)
{
    return name[0] == '.' || (!IsStopMarker(name) && !TakesName(settings.Names, name));
}

HANDLE OpenListing(const Settings& settings, WIN32_FIND_DATAA& entry, DWORD& error)
{
    const HANDLE listing = FindFirstFileA(settings.SearchPattern.data(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        FindClose(listing);
    }
    return listing;
}

PassEnd UnlistedEnd(DWORD error)
{
    const bool empty = error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    return empty ? PassEnd::Done : PassEnd::Unlisted;
}

bool NextEntry(HANDLE listing, WIN32_FIND_DATAA& entry)
{
    return !IsQuitAsked() && FindNextFileA(listing, &entry) != 0;
}

PassEnd CloseListing(HANDLE listing, EntryEnd end)
{
    FindClose(listing);
    switch (end) {
        case EntryEnd::Next: break;
        case EntryEnd::Stop: return PassEnd::Stop;
        case EntryEnd::Quit: return PassEnd::Quit;
    }
    return PassEnd::Done;
}

EntryEnd StopAtMarker(const Settings& settings, const char* name)
{
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name);  // always fits a LongPath
    return DeleteStopMarker(settings, fullPath.data());
}
