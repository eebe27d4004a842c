// The Windows operations the tool calls, under their Windows names.
//
// On Windows this is the system header itself and the tool calls KERNEL32 and
// USER32 directly. Everywhere else it declares just the types, constants and
// functions that the tool uses (only the fields it reads or writes), and
// exactly one implementation supplies the functions at link time: the Linux
// layer for the real binary, the simulated platform for the scenario tests.
// The Linux layer leaves out the Windows calls that only the Windows answers
// to the core's own questions (at the end of this file) make.
#pragma once

#include <cstdint>

#ifdef _WIN32

#include <windows.h>

#else

#include <cstdarg>

#define WINAPI
#define MAKELANGID(primary, sub) ((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LPDWORD = DWORD*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using HANDLE = void*;
using HWND = void*;
using HINSTANCE = void*;
using HLOCAL = void*;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Last errors the tool tells apart.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// Change notification and waits.
inline constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Files.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;  // lets a folder be opened
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Processes.
inline constexpr DWORD DETACHED_PROCESS = 0x8;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
inline constexpr DWORD STARTF_FORCEONFEEDBACK = 0x40;

// Message queue and notices.
inline constexpr UINT WM_QUIT = 0x12;
inline constexpr UINT PM_NOREMOVE = 0x0;
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr WORD LANG_NEUTRAL = 0x0;
inline constexpr WORD SUBLANG_DEFAULT = 0x1;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// What identifies a file (volume and index), with its size and last write.
struct BY_HANDLE_FILE_INFORMATION {
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

struct WIN32_FIND_DATAA {
    char cFileName[MAX_PATH];
};

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwFlags;
    WORD cbReserved2;
    LPBYTE lpReserved2;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

struct MSG {
    UINT message;
};

using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
using LPMSG = MSG*;
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// What GetFileInformationByHandleEx reads of a file; the tool asks only for
// the basic information, and of that reads only the change time: the last
// change of the file's content or attributes, which, unlike the last write,
// no program can set back.
enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };

union LARGE_INTEGER {
    std::int64_t QuadPart;
};

struct FILE_BASIC_INFO {
    LARGE_INTEGER ChangeTime;
};

// Notification.
HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR lpPathName, BOOL bWatchSubtree,
                                           DWORD dwNotifyFilter);
BOOL WINAPI FindNextChangeNotification(HANDLE hChangeHandle);
BOOL WINAPI FindCloseChangeNotification(HANDLE hChangeHandle);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// The tool waits on jobs' processes only, for any one of them to end
// (bWaitAll FALSE): WAIT_OBJECT_0 plus its index, or WAIT_TIMEOUT. On
// Linux a quit signal that comes during the wait ends it early too, with
// WAIT_TIMEOUT, as it does the waits on the notification.
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds);

// Listing.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

// Paths.
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                              LPSTR* lpFilePart);
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);

// Files. MoveFileA never replaces a file that has the new name (it fails
// with ERROR_ALREADY_EXISTS), and moves within one volume only as the tool
// uses it (a rename).
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile,
                                       LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile,
                                         FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// On Linux a quit signal that comes during the pause ends it early; the
// caller asks IsQuitAsked, as after any wait.
void WINAPI Sleep(DWORD dwMilliseconds);
DWORD WINAPI GetTickCount();  // milliseconds since some start, wrapping after 49.7 days

// Processes.
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                           DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                           LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Message queue. A deliberate difference: on Windows a WM_QUIT that the job
// wait takes off the queue is gone, while on Linux a quit signal stays queued
// for good, so that a SIGTERM during a job still ends the tool after it.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg);
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);

// Notices and error texts.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
DWORD WINAPI GetLastError();
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
HLOCAL WINAPI LocalFree(HLOCAL hMem);

// The entry: the Windows loader calls it; elsewhere the platform's main does.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

#endif

// What the core asks of the platform beyond the Windows operations: each is
// named for the question, since a platform may answer it in another way than
// with the Windows calls. The Windows answer is the few calls that the tool has
// always made there (src/win), which the simulated platform sees and checks.

// Whether no other process holds the file at `fullPath` (a full path) any more:
// nonzero when none does. Where a platform cannot see a file's writers, a
// file is free only once its size and times have stood still for `quietMs`
// (the settings' quiet period) as well. Zero, with the last error, when the answer is no or
// cannot be had: ERROR_SHARING_VIOLATION or ERROR_LOCK_VIOLATION while another
// process holds it (waiting may help), ERROR_FILE_NOT_FOUND when it is gone,
// any other code when the test is refused for good. A folder or another kind
// of entry may pass: the open for reading turns it away. On Windows: the file
// renamed onto its own name, which succeeds once no one holds it open without
// sharing deletion.
BOOL IsFileFree(LPCSTR fullPath, DWORD quietMs);

// Moves the file `existing` into the open folder `folder` (from CreateFileA
// with FILE_FLAG_BACKUP_SEMANTICS) under the name `name`; `newPath` names the
// same place as a path. Never over a file that has that name: zero, with
// ERROR_ALREADY_EXISTS, then; zero with the reason as last error when it
// cannot be moved, also when `folder` now lies in the tree of the folder that
// holds `existing`, where the file would come back as new work. On Windows:
// MoveFileA to `newPath`, as the tool has always moved files, `folder` unused.
BOOL MoveIntoFolder(LPCSTR existing, HANDLE folder, LPCSTR name, LPCSTR newPath);

// Whether a quit was asked for in a way that the message queue's waits do not
// see by themselves, so that no new file is to be waited for or run: the pass
// ends after the file at hand and the idle cycle takes the quit message. Never
// on Windows, where a quit is a message that only the waits take.
bool IsQuitAsked();

// Whether every change that signalled `notification` up to its last re-arm
// (FindNextChangeNotification) happened in a folder below the watched one,
// none to the watched folder's own entries: a pass then needs no listing to
// learn that the folder's files are as they were. False wherever the
// platform cannot tell, and always on Windows, whose notification does not
// say where a change was.
bool ChangedOnlyBelow(HANDLE notification);

// Says that the watch on `folder` (as the change notification was given it) is
// set up, so that a file dropped from now on is seen: called once, as soon as
// the notification exists and before the first pass. Nothing on Windows.
void AnnounceWatch(const char* folder);

// Shows a notice about the file named `fileName` (a listing entry's name as it
// came, or null for a notice about no file) in the drop folder `folder`, and
// returns once it is closed, as MessageBoxA with no owner window does. The
// name comes apart from the text, in which it stands, so that a platform that
// writes notices as lines can tell the name's own bytes from the line breaks
// of the text, and can name the file by its path even where that path would
// be too long for the tool's own buffers.
int ShowFileNotice(const char* folder, const char* fileName, const char* text, const char* caption,
                   UINT type);

// How a job ended, for what a platform records of each job.
enum class JobEnd {
    Exited,      // `code` is its exit code
    Unknown,     // its exit code could not be learnt; `code` is the last error (a signal, say)
    NotStarted,  // it could not be started; `code` is the last error
    NotRun,      // its command line could not be formed (the notice says why)
};
// What became of the job's file.
enum class FileFate {
    Deleted,    // by the tool, after the job succeeded
    Gone,       // the job moved or deleted it itself
    Kept,       // it stays (a failure, a replaced file, a refused deletion)
    RunsAgain,  // it changed while its successful job ran: the new content runs once more
    Moved,      // by the tool into the failed folder, after the job failed
};
struct JobReport {
    const char* fullPath;
    JobEnd end;
    DWORD code;
    FileFate fate;
    bool succeeded;  // its exit code lies outside the failure range
    // A failure that backs off: how long until the file is run again, if
    // unchanged (0: at the next pass, or never where `givenUp`).
    DWORD retryInMs = 0;
    bool givenUp = false;           // failed as often as allowed: not run again until it changes
    const char* movedTo = nullptr;  // where FileFate::Moved took it
};
// Which file a path named at one moment, and in what state: the volume and
// the file's index on it, with its size, last write and change time. A file
// that another one replaced under the same name (a producer's `mv new
// report.csv`) has another index; one written again has another size or last
// write, and, even when the writer put the old last write back (`cp -p` onto
// it, `touch -r`, an unpacker), another change time.
struct FileIdentity {
    bool known = false;  // false: it could not be read, so it matches nothing
    DWORD volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;
    // The last change of its content or attributes, which no program can set
    // back. A file system that keeps none says 0 every time, so its files
    // are told apart by the rest alone.
    std::uint64_t changeTime = 0;
};
// A job on the file at `fullPath`, found ready as `identity`, is about to be
// started (its command line formed): called just before StartJob, also when
// that then fails, so that a job cut short with the tool itself is known to
// have begun. `tag` comes with the attempt the tool's own memory gives; a
// platform that records jobs may set both from its record.
struct JobTag {
    DWORD attempt = 1;       // runs of a job on this content so far, this one included
    long long recordId = 0;  // the job's number in the platform's record; 0: none
};
void ReportJobStarting(const char* fullPath, const FileIdentity& identity, JobTag& tag);
// That job has started as the process `processId`: called once StartJob
// succeeded.
void ReportJobStarted(const char* fullPath, DWORD processId);
// The job on the file at `fullPath` succeeded, and the file is still the one
// it ran on: called just before the file is deleted. FALSE when a platform
// that records successes (so that none is ever run twice) could not record
// this one: the file is then kept, not deleted, as a deletion whose success
// was not recorded could not be told from a file never run.
BOOL RecordSuccess(const char* fullPath);
// TRUE when a job succeeded on the file at `fullPath` in this very state
// (`identity`) before, its success recorded, but the file was not removed
// after it (the tool ended between the two, or the deletion was refused):
// the file is removed then, and its job not run again. Always FALSE where
// no successes are recorded.
BOOL SucceededBefore(const char* fullPath, const FileIdentity& identity);
// The file of such an earlier success was removed now (`removed`), or its
// removal was refused with `error`.
void ReportFinished(const char* fullPath, BOOL removed, DWORD error);
// The tool has waited, idle or for a job's end: called after each of its
// waits of at most 50 ms, so that a platform may do what it does now and then
// in its own time (a metrics file written, a service manager told the
// queue's state). Cheap where there is nothing to do.
void ReportWaiting();
// What a platform that records its jobs remembers of the failures of a file
// in one very state.
struct RecalledFailure {
    DWORD failures;   // failed jobs in a row on this content
    DWORD sinceMs;    // since the last of them was judged
    DWORD backOffMs;  // the back-off that followed it
    BOOL givenUp;     // it failed as often as allowed: not run again until it changes
};
// TRUE, with what is remembered, when the last job on the file in the state
// `identity` failed, where the platform records jobs (Settings::RecallFailures).
BOOL RecallFailure(const FileIdentity& identity, RecalledFailure& failure);
// A job has been judged: its file deleted, moved or kept, or it could not be
// started or formed. Called once for every job, after its notice if any.
void ReportJobEnded(const JobReport& report);
// The file at `fullPath` has waited HeldLongMs for another process to let it
// go; called once per file and wait, where the settings ask for it
// (TellHeldLong). On Windows these three record nothing: the notices say
// what a user must know, and the tool keeps no log.
void ReportHeldLong(const char* fullPath);
inline constexpr DWORD HeldLongMs = 5000;
// The separator between a folder and a name in a path: backslash on Windows and
// in the simulated platform, slash on POSIX. Defined by the platform's build.
extern const char PathSeparator;

// What CreateProcessA adds to a program's name that has no extension when it
// looks for the file: ".exe" on Windows and in the simulated platform, nothing
// on POSIX. Defined beside PathSeparator.
extern const char ImpliedProgramExtension[];

// What names the drop folder in the caption of a notice about the folder
// itself (it cannot be watched or listed, it went, its stop marker stays):
// `searchPattern`, the folder's listing pattern, on Windows and in the
// simulated platform, as the tool has always shown it; `folder` on POSIX,
// where a pattern such as /in/*.* names nothing a user could look for.
// Defined beside PathSeparator.
const char* FolderNoticeCaption(const char* folder, const char* searchPattern);

// The text of the usage notice, shown when the command line cannot be read:
// the Windows command line on Windows and in the simulated platform, as the
// tool has always shown it; on POSIX the form of the skorvel command, options
// first, and where its help is. Defined by the platform's build.
extern const char UsageText[];

// What a job is started with: the program and its arguments in the drop
// folder, at a priority class. `commandLine` always holds the whole line, the
// program first, as Windows takes it (and as the notices show it);
// `arguments` is the program and its arguments one by one, null-ended, where
// the template came as words, and null where it came as one text.
struct JobCommand {
    LPSTR commandLine;
    const char* const* arguments;
    LPCSTR folder;
    DWORD priorityClass;
    // Where the platform keeps a log: the seconds after which the job is
    // stopped (0: never); the file the job runs on (the full path), which its
    // lines name; and whether its output is taken as lines that carry that
    // name (false: the job writes to the tool's own output). Windows takes
    // none of them.
    DWORD timeoutSeconds;
    const char* file;
    bool outputLines;
    // Where the platform gives a job an environment of its own: which run it
    // is (ReportJobStarting).
    JobTag tag;
};

// Starts the job detached from the tool at its priority, in its folder, and
// fills `process` with its handles; once more not detached when that is
// refused (as CreateProcessA with DETACHED_PROCESS can be). Returns 0, with
// the reason as last error, when the job cannot be started at all.
BOOL StartJob(const JobCommand& command, PROCESS_INFORMATION& process);
