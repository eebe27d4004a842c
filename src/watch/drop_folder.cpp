/*
 * Tells whether the drop folder's path still names the watched folder by comparing file identities
 * read through a handle on the folder itself. StillWatched re-arms the change notification first
 * and then makes that check, and each false result has already shown its notice.
 */
#include "watch/drop_folder.h"

#include "job/notice.h"
#include "watch/pass_steps.h"
#include "watch/show_system_error.h"

namespace {

// Opens the drop folder itself (not its content), sharing everything so that
// no one else is hindered by it.
HANDLE OpenDropFolder(const Settings& settings)
{
    // Access 0 opens for attributes only; backup semantics is what lets CreateFileA open a folder
    // at all.
    return CreateFileA(settings.Dirname.data(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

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

bool SameFolderStillThere(const Settings& settings, const FileIdentity& watched)
{
    // Without a known identity there is nothing to compare against, so the folder is taken as
    // still there.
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

bool StillWatched(const Settings& settings, HANDLE notification, const FileIdentity& watched)
{
    // Re-arming before the identity check means that changes made from here on, during the check
    // included, still signal.
    if (FindNextChangeNotification(notification) == 0) {
        ShowSystemError(FolderCaption(settings));
        return false;
    }
    return SameFolderStillThere(settings, watched);
}
