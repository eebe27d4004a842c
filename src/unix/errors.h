// The last error on POSIX: what GetLastError returns, and the codes of the
// layer's own that FormatMessageA knows beside errno's.
#pragma once

#include "platform/platform.h"

// Sets the code that GetLastError returns. The layer stores errno values,
// except where the core tells Windows codes apart (ERROR_SHARING_VIOLATION
// from IsFileFree, ERROR_ALREADY_EXISTS from MoveFileA); ENOENT is 2, which is also
// ERROR_FILE_NOT_FOUND.
void SetLastErrorCode(DWORD code);

// The last error after GetExitCodeProcess on a job that did not exit by
// itself: this base with the signal's number, and CoreDumpedFlag when it
// dumped core. Bit 29 marks an application's own codes on Windows, so no
// errno value ever looks like one. FormatMessageA names the signal.
inline constexpr DWORD EndedBySignalError = 0x20000000;
inline constexpr DWORD CoreDumpedFlag = 0x100;
inline constexpr DWORD SignalNumberMask = 0xFF;
// The last error after GetExitCodeProcess on a job stopped at its time-out:
// this base with the time-out's seconds. FormatMessageA says it timed out.
inline constexpr DWORD TimedOutError = 0x10000000;
inline constexpr DWORD TimeOutSecondsMask = 0x0FFFFFFF;
void SetLastErrorFromErrno();
// The last error from MoveIntoFolder when the folder to move into lies in the
// tree of the folder that the file would leave. FormatMessageA says so.
inline constexpr DWORD IntoOwnTreeError = 0x30000000;
