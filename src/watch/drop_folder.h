// The drop folder itself, apart from its entries: whether its path still
// names the folder whose changes the tool sees.
#pragma once

#include "job/file_identity.h"
#include "platform/platform.h"
#include "startup/settings.h"

// Gone: the drop folder's path names nothing (the last error says so).
enum class FolderState { Known, Unknown, Gone };

// Reads the identity of the drop folder itself into `identity`. Only a folder
// that is gone is told apart from one that cannot be read for another reason.
FolderState ReadFolderIdentity(const Settings& settings, FileIdentity& identity);

// Whether Dirname still names the folder being watched. A drop folder
// deleted, renamed away or replaced by a new one of the same name would leave
// the tool watching nothing (or the old folder) for ever, while its listing
// showed the new one: the tool ends instead, with the reason, so that whoever
// started it can start it again. False after the notice.
bool SameFolderStillThere(const Settings& settings, const FileIdentity& watched);

// Re-arms the notification, so that every change made from now on, the
// tool's own deletions included, signals it; whether it still watches the
// folder that Dirname names. False after the notice.
bool StillWatched(const Settings& settings, HANDLE notification, const FileIdentity& watched);
