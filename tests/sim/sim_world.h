#pragma once

// The simulated Windows world that the scenario tests run the core in.
//
// It defines every operation of platform/platform.h, so linking it in place of
// a real platform layer puts the core into a world that a test builds and
// scripts: a drop folder held in memory, a change notification, programs keyed
// by their command line, the thread's message queue, and a virtual clock that
// only Sleep and the timed waits move forward. Nothing really sleeps.
//
// Every platform call is logged with its arguments and result, every notice
// is recorded, and every handle is tracked: closing one twice, or with the
// wrong operation, fails the running test at once. The whole world is global
// (it is the platform layer) and Reset() clears it between tests.
//
// A run that would never end is stopped: past the time limit, or after too
// many calls without an end, the next platform call throws sim::Stuck.
//
// Any call can be made to fail: FailCall() names an operation, which of its
// calls, and the last error; that call then fails as Windows reports a
// failure (see FailCall), and is logged like any other.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace sim {

using Millis = std::uint64_t;

// Clears the whole world: time 0, no files, no programs, empty logs.
void Reset();

// ---- Virtual clock ----------------------------------------------------------

Millis Now();
// Runs `event` when virtual time reaches `when` (events of one time run in the
// order they were scheduled), or at once when that time has come already. An
// event may change files, post messages, schedule events ...
void At(Millis when, std::function<void()> event);
// Past this virtual time (default 10 minutes) the run counts as stuck.
void SetTimeLimit(Millis limit);

// Thrown out of a platform call to end a run that would never end by itself.
struct Stuck {
    std::string why;
};

// ---- Drop folder ------------------------------------------------------------

// A file or folder. Paths are whole, with backslashes: D:\in\report.txt.
//
// What a file is to others lives here, since it holds for every call on the
// file whenever it comes, and events change it over time: a writer that holds
// it, rights that refuse reading it, a name the system cannot open. A single
// call that fails is FailCall's.
struct Entry {
    std::string path;
    bool folder = false;
    DWORD size = 0;
    std::deque<DWORD> readings;  // scripted sizes, one per GetFileInformationByHandle, then
                                 // `size`; INVALID_FILE_SIZE: that reading fails
    DWORD renameError = 0;       // MoveFileA(p, p) fails with it; 0: the rename succeeds
    bool unreadable = false;     // an open for reading is refused
    bool dotEntries = true;      // a folder's listing opens with "." and ".."
    DWORD index = 0;             // its file index: new for every file or folder added
    DWORD writes = 0;            // how often it was written: its last-write time
    DWORD changes = 0;           // how often its content or times changed: its change time
    DWORD openError = 0;         // every open fails with it (ERROR_INVALID_NAME, say)
};

// The volume serial number of every file and folder.
inline constexpr DWORD VolumeSerial = 0x5EED;

// Each of these is a change under every folder that holds the path, and
// signals a change notification set up there.
Entry& AddFolder(const std::string& path);
Entry& AddFile(const std::string& path, DWORD size = 0);
void Grow(const std::string& path, DWORD size);  // a write: new size, last write, change time
// Sets the file's last-write time to `writes` (`touch -r`, `cp -p`, an
// unpacker): its change time still moves on, as no writer can set that back.
void SetLastWrite(const std::string& path, DWORD writes);
void Remove(const std::string& path);
// Gives `from` the name `to`, replacing whatever had that name (a producer's
// `mv tmp.csv report.csv`): the file keeps its index.
void Rename(const std::string& from, const std::string& to);
// A writer opens the file without sharing deletion, and later lets it go.
void Hold(const std::string& path);
void Release(const std::string& path);

Entry* Find(const std::string& path);  // nullptr when it does not exist
bool Exists(const std::string& path);
// Puts the named entries of `folder` first in its listing, in this order.
void SetListingOrder(const std::string& folder, std::initializer_list<std::string> names);

// The tool's current folder (C:\tool after a Reset), from which
// GetFullPathNameA completes a relative path as Windows does: "in" and
// ".\in" give C:\tool\in, "\in" C:\in, "E:in" E:\in; "." and ".."
// are taken away, "/" is a backslash, and a trailing separator stays.
void SetCurrentFolder(const std::string& path);

// ---- Failing calls ----------------------------------------------------------------

// Last errors that the platform gives and the tool does not tell apart (the
// ones it does are in platform.h).
inline constexpr DWORD ErrorInvalidFunction = 1;
inline constexpr DWORD ErrorInvalidHandle = 6;
inline constexpr DWORD ErrorNotEnoughMemory = 8;
inline constexpr DWORD ErrorNoMoreFiles = 18;
inline constexpr DWORD ErrorUnexpectedNetworkError = 59;
inline constexpr DWORD ErrorBadExeFormat = 193;
inline constexpr DWORD ErrorDiskFull = 112;
inline constexpr DWORD ErrorFilenameTooLong = 206;
inline constexpr DWORD ErrorMessageNotFound = 317;

enum class Fail { Once, FromThenOn };

// Makes the `nth` call (counting from 1 since Reset) of `operation` fail with
// the last error `error`, once or from then on. A failing call changes
// nothing in the world and returns what Windows returns on a failure: FALSE,
// INVALID_HANDLE_VALUE, WAIT_FAILED, INVALID_FILE_SIZE, INVALID_FILE_ATTRIBUTES,
// 0 (GetFullPathNameA, FormatMessageA, MessageBoxA, the notice then not shown),
// -1 (GetMessageA, the message left queued), or the handle itself (LocalFree).
// Closing operations (CloseHandle, FindClose, FindCloseChangeNotification,
// LocalFree) still release what they were given and only report the failure:
// Windows gives no second chance to close a handle, and a caller that tried
// again would be closing a handle it no longer owns. Sleep, GetLastError and
// PeekMessageA cannot fail.
void FailCall(std::string_view operation, std::size_t nth, DWORD error, Fail mode = Fail::Once);

// How often each operation was called since Reset.
const std::map<std::string, std::size_t, std::less<>>& CallCounts();

// ---- States of the notification --------------------------------------------------

// A notification stuck in the signalled state is no failing call: every wait
// and every re-arm succeeds, and the waits still return at once.
struct Faults {
    bool notificationStuck = false;  // signalled for ever, re-arming changes nothing
    // The watched folder's own deletion or renaming, and a new folder made
    // under its name, signal nothing (as under Wine).
    bool folderLossUnseen = false;
};
Faults& Inject();

// ---- Programs ---------------------------------------------------------------

// What running one command line does.
struct Program {
    DWORD exitCode = 0;
    Millis runMs = 0;
    std::function<void()> onEnd;  // its effect on the folder, as it ends
};
Program& AddProgram(const std::string& commandLine);

// One CreateProcessA call, as the tool made it, and what became of the job.
struct Launch {
    Millis at;
    bool applicationNameNull;
    std::string commandLine;
    bool securityAttributesNull;
    BOOL inheritHandles;
    DWORD creationFlags;
    bool environmentNull;
    std::string currentDirectory;
    STARTUPINFOA startup;
    bool started;
    std::size_t call = 0;  // its place in Calls()
    // The file that the command line names (the longest path of a file that
    // stands in it as a whole word), as it was at the launch; empty if none.
    std::string file{};
    DWORD fileIndex = 0;
    DWORD fileWrites = 0;
    DWORD fileChanges = 0;
    // Once the job has ended: its exit code, and the index and writes of
    // what then had its file's path (after the job's own effect on the
    // folder), 0 for nothing.
    bool ended = false;
    Millis endedAt = 0;
    DWORD exitCode = 0;
    DWORD indexAtEnd = 0;
    DWORD writesAtEnd = 0;
    bool exitCodeRead = false;  // GetExitCodeProcess told it after the end
};
const std::vector<Launch>& Launches();

// ---- What the tool reports of its jobs ----------------------------------------

// A file told of as held long (ReportHeldLong), and when.
struct HeldLongReport {
    std::string fullPath;
    Millis at;
};
const std::vector<HeldLongReport>& HeldLongReports();

// The files whose jobs were about to start (ReportJobStarting), in order.
const std::vector<std::string>& JobsStarting();
// The attempt that the tool gave each of them (JobTag), in the same order.
const std::vector<DWORD>& StartingAttempts();

// A job as the tool reported it judged (ReportJobEnded).
struct JobRecord {
    std::string fullPath;
    JobEnd end;
    DWORD code;
    FileFate fate;
    bool succeeded;
    Millis at;
    DWORD retryInMs = 0;
    bool givenUp = false;
};
const std::vector<JobRecord>& JobsEnded();

// A success as the platform recorded it (RecordSuccess), with the file's
// state that its job started on (ReportJobStarting), and whether the file was
// removed after it: by the job's own judging, or later, by an earlier
// success being finished.
struct RecordedSuccess {
    std::string fullPath;
    FileIdentity identity;
    bool removed = false;
    std::size_t call = 0;  // its place in Calls()
};
const std::vector<RecordedSuccess>& RecordedSuccesses();
// Makes the platform keep a record of successes, as the Linux tool's journal
// does: RecordSuccess is then a call of the log that FailCall can fail (a
// full disk). Without it, as on Windows, none is kept: RecordSuccess records
// nothing and SucceededBefore finds nothing.
void KeepSuccessRecords();
// A success recorded by an earlier run of the tool, on the file at `path` as
// it is now, that the tool ended before it removed the file.
void RecordEarlierSuccess(const std::string& path);

// A failure that an earlier run of the tool recorded of the file at `path` as
// it is now (RecallFailure finds it, where the settings recall failures).
void RecordEarlierFailure(const std::string& path, const RecalledFailure& failure);

// An earlier success finished (ReportFinished): its file removed, or not.
struct FinishedReport {
    std::string fullPath;
    bool removed;
    DWORD error;
};
const std::vector<FinishedReport>& FinishedReports();

// ---- Message queue and notices -------------------------------------------------

void PostAt(Millis when, UINT message);
std::size_t QueuedMessages();

struct Notice {
    Millis at;
    std::string text;
    std::string caption;
    UINT type;
    std::vector<std::string> openHandles;  // what the tool held while it showed
    std::size_t call = 0;                  // its place in Calls()
};
// The notices shown; with the ones whose MessageBoxA was made to fail, all
// that the tool tried to show.
const std::vector<Notice>& Notices();
const std::vector<Notice>& NoticesTried();

// ---- Records ----------------------------------------------------------------

// One platform call: the virtual time it was made at and, for example,
// `MoveFileA("D:\in\a.txt", "D:\in\a.txt") -> 0 (error 32)`.
struct Call {
    Millis at;
    std::string text;
    bool failedByRequest = false;  // FailCall made it fail
};
const std::vector<Call>& Calls();
// A file that the tool deleted, as it was when it went.
struct Deletion {
    Millis at;
    std::string path;
    DWORD index;
    DWORD writes;
    DWORD changes;
    std::size_t call = 0;  // its place in Calls()
};
const std::vector<Deletion>& Deletions();
// The texts of the calls to the named operations only (all when none named).
std::vector<std::string> CallTexts(std::initializer_list<std::string_view> operations = {});
// Handles and platform allocations not yet closed or freed, by name.
std::vector<std::string> OpenHandles();

}  // namespace sim
