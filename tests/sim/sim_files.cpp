// The drop folder, its listing and its change notification, and the file
// operations of readiness and of the job runner.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim_internal.h"

namespace sim::detail {

namespace {

// The suffix every listing pattern must carry; FindFirstFileA cuts it off, less its leading
// separator, to find the folder that is listed.
constexpr std::string_view AllNames = "\\*.*";

// A root (D:\ or \) is the one folder whose path ends in its separator.
bool IsRoot(const std::string& path)
{
    // "D:\" and "\" end in a separator, while a folder such as "D:\in" never does, so this one
    // test tells a root from any other folder.
    return path.ends_with('\\');
}

// "D:\in\a.txt" gives "D:\in" and "D:\in" gives "D:\" (a bare drive gets its separator back),
// while a root or a path with no separator gives an empty string, so a root has no parent.
std::string ParentOf(const std::string& path)
{
    const std::size_t separator = path.rfind('\\');
    if (separator == std::string::npos || separator + 1 == path.size()) {
        return std::string();
    }
    const std::string parent = path.substr(0, separator);
    const bool drive = parent.size() == 2 && parent[1] == ':';
    return parent.empty() || drive ? parent + '\\' : parent;
}

// The separator in the prefix keeps "D:\inbox" from counting as below "D:\in", and the size test
// keeps the folder itself from counting as below itself.
bool IsBelow(const std::string& path, const std::string& folder)
{
    const std::string prefix = IsRoot(folder) ? folder : folder + "\\";
    return path.size() > prefix.size() && path.starts_with(prefix);
}

// Joins with a separator except after a root, so "D:\" and "a" give "D:\a", not "D:\\a".
std::string InFolder(const std::string& folder, const std::string& name)
{
    return IsRoot(folder) ? folder + name : folder + "\\" + name;
}

// The name of `path` in its parent folder.
std::string LeafOf(const std::string& path)
{
    return path.substr(path.rfind('\\') + 1);
}

// For a failed open, the log shows the error that the call left behind, so it must be called after
// SetError.
std::string Result(HANDLE handle)
{
    return handle != INVALID_HANDLE_VALUE
               ? NameOf(handle)
               : Format("INVALID_HANDLE_VALUE (error %u)", W().lastError);
}

// The name must leave room for its terminating zero; a longer one fails the test, and snprintf
// still writes it cut short and terminated.
void CopyName(const std::string& name, WIN32_FIND_DATAA* data)
{
    if (name.size() >= sizeof data->cFileName) {
        ADD_FAILURE() << "a name of " << name.size() << " characters cannot be listed";
    }
    std::snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
}

// The result of a closing operation: 1, 0 for a handle it could not close,
// or 0 and the error it was made to fail with (having closed the handle).
std::string Closed(bool closed, DWORD failure)
{
    // A scripted failure wins over the close itself, e.g. a handle closed with failure 6 logs "0
    // (error 6)", matching the call's FALSE.
    return failure != 0 ? Format("0 (error %u)", failure) : closed ? "1" : "0";
}

// Only an open file handle on exactly this path counts; DeleteFileA uses this to refuse deleting a
// file that the tool itself still has open.
bool HeldByTool(const std::string& path)
{
    return std::any_of(W().handles.begin(), W().handles.end(), [&](const auto& item) {
        return item.second.open && item.second.kind == Kind::File && item.second.path == path;
    });
}

}  // namespace

// Each open change handle is signalled at most by this one change: a direct entry of the watched
// folder, or the folder itself, sets topChanged too, while a change deeper down signals only a
// subtree watch. Adding "D:\in\sub\1" under a subtree watch of "D:\in" signals it but leaves
// topChanged as it was.
void Changed(const std::string& path)
{
    for (const auto& [value, handle] : W().handles) {
        if (handle.open && handle.kind == Kind::Change) {
            Notification& notification = W().notifications[handle.name];
            // The watched folder's own deletion or renaming signals it too.
            const bool itself = path == handle.path && !W().faults.folderLossUnseen;
            const bool top = ParentOf(path) == handle.path || itself;
            if (top || (notification.subtree && IsBelow(path, handle.path))) {
                notification.signalled = true;
                notification.topChanged = notification.topChanged || top;
            }
        }
    }
}

// The predicate looks the notification up by name each time it is asked; with the
// notificationStuck fault every wait ends at once as signalled.
DWORD WaitOnChange(const Handle& change, DWORD milliseconds)
{
    const std::string name = change.name;
    const bool signalled = WaitFor(W().now + milliseconds, [&] {
        return W().faults.notificationStuck || W().notifications[name].signalled;
    });
    return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

// A linear search for the first entry with exactly this path; the pointer stays good while entries
// are only added at the back, but Remove, Rename and SetListingOrder may leave it dangling, and
// the helpers below that dereference it need the path to exist.
Entry* Find(const std::string& path)
{
    for (Entry& entry : W().entries) {
        if (entry.path == path) {
            return &entry;
        }
    }
    return nullptr;
}

bool Exists(const std::string& path)
{
    return Find(path) != nullptr;
}

// Indexes come from one counter that folders and files share, starting at 1, so no two entries
// added this way share an index.
Entry& AddFolder(const std::string& path)
{
    Entry folder;
    folder.path = path;
    folder.folder = true;
    folder.index = ++W().fileIndex;
    W().entries.push_back(folder);
    Changed(path);
    return W().entries.back();
}

// The returned reference lets a scenario set an entry's other fields, such as its errors or
// scripted readings, right after adding it.
Entry& AddFile(const std::string& path, DWORD size)
{
    Entry file;
    file.path = path;
    file.size = size;
    file.index = ++W().fileIndex;
    W().entries.push_back(file);
    Changed(path);
    return W().entries.back();
}

// writes stands in for the last write time and changes for the change time, so even a write that
// keeps the size shows in both.
void Grow(const std::string& path, DWORD size)
{
    Entry* file = Find(path);
    file->size = size;
    ++file->writes;
    ++file->changes;
    Changed(path);
}

// Setting the last write back still counts a change, so only the change time tells such a file
// apart from the one last read.
void SetLastWrite(const std::string& path, DWORD writes)
{
    Entry* file = Find(path);
    file->writes = writes;
    ++file->changes;
    Changed(path);
}

// Everything below a removed folder goes with it, and the change is signalled once, for the path
// given.
void Remove(const std::string& path)
{
    std::erase_if(W().entries, [&](const Entry& entry) {
        return entry.path == path || IsBelow(entry.path, path);
    });
    Changed(path);
}

// Whatever stood at the new name is dropped, and the moved entry keeps its own index, so a file
// replaced this way reads with a new index; both old and new names are signalled.
void Rename(const std::string& from, const std::string& to)
{
    std::erase_if(W().entries, [&](const Entry& entry) { return entry.path == to; });
    Find(from)->path = to;
    Changed(from);
    Changed(to);
}

// Only the rename probe and DeleteFileA see this; CreateFileA still opens a held file.
void Hold(const std::string& path)
{
    Find(path)->renameError = ERROR_SHARING_VIOLATION;
}

void Release(const std::string& path)
{
    Find(path)->renameError = 0;
}

// The named files come first in the order given, and every other entry follows in its existing
// order; each name must already exist in the folder.
void SetListingOrder(const std::string& folder, std::initializer_list<std::string> names)
{
    std::deque<Entry> ordered;
    for (const std::string& name : names) {
        ordered.push_back(*Find(InFolder(folder, name)));
    }
    for (const Entry& entry : W().entries) {
        if (ParentOf(entry.path) != folder ||
            std::find(names.begin(), names.end(), LeafOf(entry.path)) == names.end()) {
            ordered.push_back(entry);
        }
    }
    W().entries = std::move(ordered);
}

// Returns the faults by reference, so a scenario turns a fault on by assigning through it.
Faults& Inject()
{
    return W().faults;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

// ---- Notification -------------------------------------------------------------

HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR lpPathName, BOOL bWatchSubtree,
                                           DWORD dwNotifyFilter)
{
    // A non-zero value here is the error this call was scripted to fail with; it is checked before
    // the path, so a scripted failure wins over a missing folder.
    const DWORD failure = Enter("FindFirstChangeNotificationA");
    const Entry* folder = Find(lpPathName);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (failure != 0) {
        SetError(failure);
    } else if (folder == nullptr || !folder->folder) {
        SetError(ERROR_FILE_NOT_FOUND);
    } else {
        handle = Open(Kind::Change, lpPathName);
        // A new notification starts unsignalled, and remembers whether it watches the subtree.
        W().notifications[NameOf(handle)] = Notification{bWatchSubtree != 0, false};
    }
    Log(W().now,
        Format("FindFirstChangeNotificationA(%s, %d, 0x%X) -> %s", Quoted(lpPathName).c_str(),
               bWatchSubtree, dwNotifyFilter, Result(handle).c_str()));
    return handle;
}

BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle)
{
    const DWORD failure = Enter("FindNextChangeNotification");
    const Handle* change = Lookup(hChangeHandle, Kind::Change, "FindNextChangeNotification");
    BOOL rearmed = TRUE;
    if (change != nullptr) {
        // Cleared before anything else, so a failed rearm or a stuck notification never leaves an
        // earlier answer in place.
        W().notifications[change->name].changedOnlyBelow = false;
    }
    if (failure != 0) {
        SetError(failure);
        rearmed = FALSE;
    } else if (change != nullptr && !W().faults.notificationStuck) {
        // As a platform that reads where each change was would tell.
        Notification& notification = W().notifications[change->name];
        // True only when the notification went off and no direct entry changed since the last
        // rearm, e.g. after only "sub\1" was added; a rearm with nothing signalled answers false.
        notification.changedOnlyBelow = notification.signalled && !notification.topChanged;
        notification.signalled = false;
        notification.topChanged = false;
    }
    Log(W().now, Format("FindNextChangeNotification(%s) -> %s", NameOf(hChangeHandle).c_str(),
                        Result(rearmed).c_str()));
    return rearmed;
}

// Not a Windows call (there the answer is always no): not logged, and it
// cannot fail.
bool ChangedOnlyBelow(HANDLE notification)
{
    // The answer is the one fixed at the last FindNextChangeNotification on this handle.
    const Handle* change = Lookup(notification, Kind::Change, "ChangedOnlyBelow");
    return change != nullptr && W().notifications[change->name].changedOnlyBelow;
}

BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle)
{
    const DWORD failure = Enter("FindCloseChangeNotification");
    // The handle is let go before the scripted failure is applied, so a close that fails still
    // closes it.
    const bool closed = Close(hChangeHandle, Kind::Change, "FindCloseChangeNotification");
    if (failure != 0) {
        SetError(failure);
    }
    Log(W().now, Format("FindCloseChangeNotification(%s) -> %s", NameOf(hChangeHandle).c_str(),
                        Closed(closed, failure).c_str()));
    return closed && failure == 0 ? TRUE : FALSE;
}

// ---- Listing --------------------------------------------------------------------

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    const DWORD failure = Enter("FindFirstFileA");
    const std::string pattern(lpFileName);
    if (!pattern.ends_with(AllNames)) {
        ADD_FAILURE() << "listing pattern " << pattern << " does not end in \\*.*";
    }
    // The folder keeps its separator only when it is a root.
    std::string folderPath = pattern.substr(0, pattern.size() - AllNames.size() + 1);
    if (ParentOf(folderPath + "x") != folderPath) {
        folderPath.pop_back();
    }
    const Entry* folder = Find(folderPath);

    Listing listing;
    // Names are copied now, so an open listing never shows entries added or removed after this
    // call.
    if (folder != nullptr && folder->folder && folder->dotEntries) {
        listing.names = {".", ".."};
    }
    for (const Entry& entry : W().entries) {
        if (ParentOf(entry.path) == folderPath) {
            listing.names.push_back(LeafOf(entry.path));
        }
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    if (failure != 0) {
        SetError(failure);
    } else if (folder == nullptr || !folder->folder) {
        SetError(ERROR_PATH_NOT_FOUND);
    } else if (listing.names.empty()) {
        SetError(ERROR_FILE_NOT_FOUND);
    } else {
        CopyName(listing.names[0], lpFindFileData);
        listing.next = 1;
        W().listings.push_back(listing);
        // The handle keeps the listing's position in W().listings, and FindNextFileA reads the
        // listing through it.
        handle = Open(Kind::Find, folderPath, W().listings.size() - 1);
    }
    // Remembered so that FindClose can accept INVALID_HANDLE_VALUE only straight after this call
    // failed.
    W().lastListingFailed = handle == INVALID_HANDLE_VALUE;
    const std::string first =
        handle == INVALID_HANDLE_VALUE ? "" : " " + Quoted(lpFindFileData->cFileName);
    Log(W().now, Format("FindFirstFileA(%s) -> %s%s", Quoted(lpFileName).c_str(),
                        Result(handle).c_str(), first.c_str()));
    return handle;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    const DWORD failure = Enter("FindNextFileA");
    const Handle* find = Lookup(hFindFile, Kind::Find, "FindNextFileA");
    BOOL found = FALSE;
    if (failure != 0) {
        SetError(failure);
    } else if (find != nullptr) {
        Listing& listing = W().listings[find->index];
        // At the end of the names the call gives FALSE with the no-more-files error, and the log
        // shows "0" with no error, unlike a scripted failure.
        if (listing.next < listing.names.size()) {
            CopyName(listing.names[listing.next++], lpFindFileData);
            found = TRUE;
        } else {
            SetError(ErrorNoMoreFiles);
        }
    }
    const std::string name = found != 0 ? " " + Quoted(lpFindFileData->cFileName) : "";
    const std::string result = failure != 0 ? Result(found) : std::to_string(found);
    Log(W().now, Format("FindNextFileA(%s) -> %s%s", NameOf(hFindFile).c_str(), result.c_str(),
                        name.c_str()));
    return found;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    const DWORD failure = Enter("FindClose");
    bool closed = false;
    if (hFindFile == INVALID_HANDLE_VALUE) {
        // Closing the result of a failed FindFirstFileA does nothing, and is
        // fine right after one.
        if (!W().lastListingFailed) {
            ADD_FAILURE() << "FindClose(INVALID_HANDLE_VALUE) without a failed FindFirstFileA";
        }
    } else {
        closed = Close(hFindFile, Kind::Find, "FindClose");
    }
    // Reset after every close, so a second FindClose(INVALID_HANDLE_VALUE) in a row fails the
    // test.
    W().lastListingFailed = false;
    if (failure != 0) {
        SetError(failure);
    }
    Log(W().now,
        Format("FindClose(%s) -> %s", NameOf(hFindFile).c_str(), Closed(closed, failure).c_str()));
    return closed && failure == 0 ? TRUE : FALSE;
}

// ---- Files -------------------------------------------------------------------------

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    // Only a move onto the file's own name is expected, as a probe of whether a writer still holds
    // the file; this is checked before the call is counted.
    if (std::strcmp(lpExistingFileName, lpNewFileName) != 0) {
        ADD_FAILURE() << "MoveFileA to another name: " << lpExistingFileName << " -> "
                      << lpNewFileName;
    }
    const DWORD failure = Enter("MoveFileA");
    const Entry* entry = Find(lpExistingFileName);
    BOOL moved = FALSE;
    if (failure != 0) {
        SetError(failure);
    } else if (entry == nullptr) {
        SetError(ERROR_FILE_NOT_FOUND);
    } else if (entry->openError != 0 || entry->renameError != 0) {
        SetError(entry->openError != 0 ? entry->openError : entry->renameError);
    } else {
        moved = TRUE;  // onto its own name: nothing changes, nothing is signalled
    }
    Log(W().now, Format("MoveFileA(%s, %s) -> %s", Quoted(lpExistingFileName).c_str(),
                        Quoted(lpNewFileName).c_str(), Result(moved).c_str()));
    return moved;
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    const DWORD failure = Enter("CreateFileA");
    const Entry* entry = Find(lpFileName);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const bool backup = (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    if (failure != 0) {
        SetError(failure);
    } else if (entry == nullptr) {
        SetError(ERROR_FILE_NOT_FOUND);
    } else if (entry->openError != 0) {
        SetError(entry->openError);
    } else if ((entry->folder && !backup) ||
               ((dwDesiredAccess & GENERIC_READ) != 0 && entry->unreadable)) {
        SetError(ERROR_ACCESS_DENIED);  // a folder opens only with backup semantics
    } else {
        handle = Open(Kind::File, lpFileName);
        SetError(0);  // as Windows does on success: a late GetLastError sees no failure
    }
    Log(W().now,
        Format("CreateFileA(%s, 0x%X, 0x%X, %s, %u, 0x%X, %s) -> %s", Quoted(lpFileName).c_str(),
               dwDesiredAccess, dwShareMode,
               lpSecurityAttributes == nullptr ? "NULL" : "attributes", dwCreationDisposition,
               dwFlagsAndAttributes, NameOf(hTemplateFile).c_str(), Result(handle).c_str()));
    return handle;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    const DWORD failure = Enter("GetFileInformationByHandle");
    const Handle* file = Lookup(hFile, Kind::File, "GetFileInformationByHandle");
    Entry* entry = file != nullptr ? Find(file->path) : nullptr;
    BOOL read = FALSE;
    std::string result;
    DWORD size = entry != nullptr ? entry->size : 0;
    // Each successful call on an existing file takes the next scripted size, if any, in place of
    // the entry's size; a scripted INVALID_FILE_SIZE makes that call fail, e.g. readings {5,
    // INVALID_FILE_SIZE} give size 5, then a failure, then the entry's own size.
    if (failure == 0 && entry != nullptr && !entry->readings.empty()) {
        size = entry->readings.front();
        entry->readings.pop_front();
    }
    if (failure != 0) {
        SetError(failure);
        result = Result(read);
    } else if (size == INVALID_FILE_SIZE) {
        SetError(ERROR_ACCESS_DENIED);  // a scripted reading that fails
        result = Result(read);
    } else if (entry == nullptr) {
        // The handle keeps only its path, so a file deleted or renamed since it was opened reads
        // as gone.
        SetError(ERROR_FILE_NOT_FOUND);  // the path now names nothing
        result = Result(read);
    } else {
        *lpFileInformation = {};
        // Volume serial and index make up the file's identity, and the low part of the last write
        // carries the writes count.
        lpFileInformation->dwVolumeSerialNumber = VolumeSerial;
        lpFileInformation->nFileIndexLow = entry->index;
        lpFileInformation->nFileSizeLow = size;
        lpFileInformation->ftLastWriteTime.dwLowDateTime = entry->writes;
        read = TRUE;
        result = Format("1 [index %u, size %u, writes %u]", entry->index, size, entry->writes);
    }
    Log(W().now,
        Format("GetFileInformationByHandle(%s) -> %s", NameOf(hFile).c_str(), result.c_str()));
    return read;
}

BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile,
                                         FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize)
{
    const DWORD failure = Enter("GetFileInformationByHandleEx");
    const Handle* file = Lookup(hFile, Kind::File, "GetFileInformationByHandleEx");
    const Entry* entry = file != nullptr ? Find(file->path) : nullptr;
    // Any other class or buffer size fails the test but is still answered as basic information.
    if (FileInformationClass != FileBasicInfo || dwBufferSize != sizeof(FILE_BASIC_INFO)) {
        ADD_FAILURE() << "GetFileInformationByHandleEx: class " << FileInformationClass << ", "
                      << dwBufferSize << " bytes: only the basic information is kept";
    }
    BOOL read = FALSE;
    std::string result;
    if (failure != 0) {
        SetError(failure);
        result = Result(read);
    } else if (entry == nullptr) {
        SetError(ERROR_FILE_NOT_FOUND);  // the path now names nothing
        result = Result(read);
    } else {
        auto* info = static_cast<FILE_BASIC_INFO*>(lpFileInformation);
        *info = {};
        // Only the change time is filled in, carrying the changes count; every other field stays
        // zero.
        info->ChangeTime.QuadPart = entry->changes;
        read = TRUE;
        result = Format("1 [changes %u]", entry->changes);
    }
    Log(W().now, Format("GetFileInformationByHandleEx(%s, FileBasicInfo) -> %s",
                        NameOf(hFile).c_str(), result.c_str()));
    return read;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    const DWORD failure = Enter("CloseHandle");
    // Process and thread handles close as their own kind; any other handle, known or not, is
    // closed as a file, so a find or change handle closed here is reported as misused.
    const auto found = W().handles.find(reinterpret_cast<std::uintptr_t>(hObject));
    Kind kind = Kind::File;
    if (found != W().handles.end() &&
        (found->second.kind == Kind::Process || found->second.kind == Kind::Thread)) {
        kind = found->second.kind;
    }
    const bool closed = Close(hObject, kind, "CloseHandle");
    if (failure != 0) {
        SetError(failure);
    }
    Log(W().now,
        Format("CloseHandle(%s) -> %s", NameOf(hObject).c_str(), Closed(closed, failure).c_str()));
    return closed && failure == 0 ? TRUE : FALSE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    const DWORD failure = Enter("DeleteFileA");
    const Entry* entry = Find(lpFileName);
    BOOL deleted = FALSE;
    if (failure != 0) {
        SetError(failure);
    } else if (entry == nullptr) {
        SetError(ERROR_FILE_NOT_FOUND);
    } else if (entry->folder) {
        SetError(ERROR_ACCESS_DENIED);
    } else if (entry->renameError == ERROR_SHARING_VIOLATION || HeldByTool(lpFileName)) {
        SetError(ERROR_SHARING_VIOLATION);  // an open handle that does not share deletion
    } else {
        // The record keeps the index, writes and changes as they were at deletion, plus how many
        // calls came before it, so a scenario can tell which version of a file was deleted.
        W().deletions.push_back(
            {W().now, lpFileName, entry->index, entry->writes, entry->changes, W().calls.size()});
        // Removing the file also signals the change to the folder's watchers.
        Remove(lpFileName);
        deleted = TRUE;
    }
    Log(W().now,
        Format("DeleteFileA(%s) -> %s", Quoted(lpFileName).c_str(), Result(deleted).c_str()));
    return deleted;
}
