// Last error and its text on POSIX: errno values and strerror.

#include "unix/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// The value that GetLastError returns: Win32's signature gives it no other
// home than the process (the thread, on Windows; this tool has one thread, so
// it needs no thread-local storage).
DWORD lastError = 0;

}  // namespace

void SetLastErrorCode(DWORD code)
{
    lastError = code;
}

void SetLastErrorFromErrno()
{
    lastError = static_cast<DWORD>(errno);
}

DWORD WINAPI GetLastError()
{
    return lastError;
}

namespace {

// The text for a code: strerror's; for a job ended by a signal, which
// signal ("it was ended by signal 9 (SIGKILL)"); for one stopped at its
// time-out, that it timed out.
std::string_view ErrorText(DWORD code, std::span<char> scratch)
{
    if (code == ERROR_ALREADY_EXISTS) {  // the one Windows code that MoveFileA gives
        return std::strerror(EEXIST);
    }
    if (code == IntoOwnTreeError) {
        return "it now lies in the drop folder's tree, from which the file would come back";
    }
    if ((code & ~TimeOutSecondsMask) == TimedOutError) {
        const int length =
            std::snprintf(scratch.data(), scratch.size(), "it timed out after %u s and was stopped",
                          static_cast<unsigned>(code & TimeOutSecondsMask));
        return {scratch.data(), static_cast<std::size_t>(std::max(length, 0))};
    }
    if ((code & ~(CoreDumpedFlag | SignalNumberMask)) != EndedBySignalError) {
        return std::strerror(static_cast<int>(code));
    }
    const auto signal = static_cast<int>(code & SignalNumberMask);
    const char* name = sigabbrev_np(signal);
    const int length = std::snprintf(
        scratch.data(), scratch.size(), "it was ended by signal %d (SIG%s)%s", signal,
        name != nullptr ? name : "?", (code & CoreDumpedFlag) != 0 ? " and dumped core" : "");
    return {scratch.data(), static_cast<std::size_t>(std::max(length, 0))};
}

}  // namespace

// Both forms: with FORMAT_MESSAGE_ALLOCATE_BUFFER `lpBuffer` points at a
// char* that receives a malloc'd copy of the text, freed by LocalFree;
// without it the text is copied into `lpBuffer`, which holds `nSize` bytes.
// Returns the text's length, or 0 (nothing written) when it does not fit.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                            DWORD nSize, va_list*)
{
    if (lpBuffer == nullptr) {
        return 0;
    }
    std::array<char, 128> scratch{};
    const std::string_view text = ErrorText(dwMessageId, scratch);
    const std::size_t length = text.size();
    if ((dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) {
        if (length >= nSize) {
            return 0;
        }
        std::memcpy(lpBuffer, text.data(), length);
        lpBuffer[length] = '\0';
        return static_cast<DWORD>(length);
    }
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return 0;
    }
    std::memcpy(copy, text.data(), length);
    copy[length] = '\0';
    *reinterpret_cast<char**>(lpBuffer) = copy;
    return static_cast<DWORD>(length);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    std::free(hMem);
    return nullptr;
}
