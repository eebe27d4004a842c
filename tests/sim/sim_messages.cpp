// The thread's message queue, notices, pauses and the last error.

#include <gtest/gtest.h>

#include <cstring>

#include "sim_internal.h"

namespace sim {

using namespace detail;

// The message joins the queue only when virtual time reaches `when`, as an event that WaitFor runs
// on the way; until then neither PeekMessageA nor GetMessageA sees it.
void PostAt(Millis when, UINT message)
{
    At(when, [message] { W().queue.push_back(message); });
}

// Counts messages posted and not yet removed; a PeekMessageA with PM_NOREMOVE leaves its message
// counted.
std::size_t QueuedMessages()
{
    return W().queue.size();
}

// Only the message boxes that were shown; a MessageBoxA made to fail appears in NoticesTried
// alone.
const std::vector<Notice>& Notices()
{
    return W().notices;
}

// Every MessageBoxA call, whether it failed or not, in call order.
const std::vector<Notice>& NoticesTried()
{
    return W().noticesTried;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

namespace {

// The platform's texts for the codes that the scenarios use.
const char* SystemText(DWORD code)
{
    // Any other code gives nullptr, which FormatMessageA answers with error 317 and a length of 0.
    switch (code) {
        case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.\r\n";
        case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.\r\n";
        case ERROR_ACCESS_DENIED: return "Access is denied.\r\n";
        case ERROR_SHARING_VIOLATION:
            return "The process cannot access the file because it is being used by another "
                   "process.\r\n";
        default: return nullptr;
    }
}

}  // namespace

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg)
{
    static_cast<void>(Enter("PeekMessageA"));  // cannot fail: 0 only says the queue is empty
    // Only the front of the queue is looked at: the window and the message range are logged but
    // filter nothing.
    const bool waiting = !W().queue.empty();
    if (waiting) {
        lpMsg->message = W().queue.front();
        // Any value other than PM_NOREMOVE takes the message off the queue.
        if (wRemoveMsg != PM_NOREMOVE) {
            W().queue.pop_front();
        }
    }
    // The message shows in the log only when one was there, e.g. "-> 1 [0x12]"; an empty queue
    // logs "-> 0".
    const std::string seen = waiting ? Format(" [0x%X]", lpMsg->message) : "";
    Log(W().now, Format("PeekMessageA(%s, %u, %u, %u) -> %d%s", NameOf(hWnd).c_str(), wMsgFilterMin,
                        wMsgFilterMax, wRemoveMsg, waiting, seen.c_str()));
    return waiting ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    // A requested failure returns -1 at once, without waiting or touching the queue.
    const DWORD failure = Enter("GetMessageA");
    const Millis start = W().now;
    if (failure != 0) {
        SetError(failure);
        Log(start, Format("GetMessageA(%s, %u, %u) -> -1 (error %u)", NameOf(hWnd).c_str(),
                          wMsgFilterMin, wMsgFilterMax, failure));
        return -1;
    }
    // An empty queue blocks until something is posted, or for ever.
    WaitFor(W().timeLimit + 1, [] { return !W().queue.empty(); });
    // WaitFor's deadline is one past timeLimit, so an empty queue that nothing fills throws Stuck
    // rather than returning; reaching here means the queue has a front.
    lpMsg->message = W().queue.front();
    W().queue.pop_front();
    // WM_QUIT gives FALSE so the caller's loop ends; any other message gives TRUE. The log entry
    // carries `start`, the time the wait began.
    const BOOL result = lpMsg->message == WM_QUIT ? FALSE : TRUE;
    Log(start, Format("GetMessageA(%s, %u, %u) -> %d [0x%X]", NameOf(hWnd).c_str(), wMsgFilterMin,
                      wMsgFilterMax, result, lpMsg->message));
    return result;
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    const DWORD failure = Enter("MessageBoxA");
    // The notice keeps the handles open at this moment and the number of calls logged before this
    // one.
    const Notice notice{W().now, lpText, lpCaption, uType, OpenHandles(), W().calls.size()};
    // Recorded before the failure check, so failed attempts are kept too.
    W().noticesTried.push_back(notice);
    constexpr int IdOk = 1;  // the user pressed OK at once
    int result = IdOk;
    if (failure != 0) {
        SetError(failure);
        result = 0;
    } else {
        W().notices.push_back(notice);
    }
    // Success logs "1", the OK answer; failure logs 0 and the requested error.
    const std::string shown = result != 0 ? "1" : Format("0 (error %u)", failure);
    Log(W().now, Format("MessageBoxA(%s, %s, %s, 0x%X) -> %s", NameOf(hWnd).c_str(),
                        Quoted(lpText).c_str(), Quoted(lpCaption).c_str(), uType, shown.c_str()));
    return result;
}

DWORD WINAPI GetLastError()
{
    static_cast<void>(Enter("GetLastError"));  // cannot fail
    // Reading the error leaves it set for later calls.
    Log(W().now, Format("GetLastError() -> %u", W().lastError));
    return W().lastError;
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments)
{
    const DWORD failure = Enter("FormatMessageA");
    // The code alone chooses the text; lpSource, dwLanguageId and Arguments are only logged.
    const char* text = SystemText(dwMessageId);
    DWORD length = 0;
    std::string result = "0";
    if (failure != 0) {
        SetError(failure);
        result = Format("0 (error %u)", failure);
    } else if (text != nullptr && (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) {
        // Into the caller's buffer of nSize bytes; a text that does not fit fails.
        length = static_cast<DWORD>(std::strlen(text));
        // The text and its NUL must fit: "Access is denied.\r\n" is 19 characters, so nSize must
        // be at least 20.
        if (length < nSize) {
            std::memcpy(lpBuffer, text, length + 1);
            result = Format("%u", length);
        } else {
            // The result stays "0" in the log and the call returns 0.
            constexpr DWORD ErrorInsufficientBuffer = 122;
            SetError(ErrorInsufficientBuffer);
            length = 0;
        }
    } else if (text != nullptr) {
        length = static_cast<DWORD>(std::strlen(text));
        // The copy is owned by W().texts and registered as a Text handle under its address, so
        // LocalFree can check and release it.
        auto copy = std::make_unique<char[]>(length + 1);
        std::memcpy(copy.get(), text, length + 1);
        // With ALLOCATE_BUFFER, lpBuffer is where the pointer to the text goes.
        *reinterpret_cast<LPSTR*>(lpBuffer) = copy.get();
        const auto address = reinterpret_cast<std::uintptr_t>(copy.get());
        const std::string name = Format("text#%u", ++W().serial);
        W().handles[address] = Handle{Kind::Text, name, true, "", 0};
        W().texts[address] = std::move(copy);
        result = Format("%u %s", length, name.c_str());
    } else {
        // No text for this code and no failure requested: error 317, length 0.
        constexpr DWORD ErrorMrMidNotFound = 317;
        SetError(ErrorMrMidNotFound);
    }
    Log(W().now, Format("FormatMessageA(0x%X, %s, %u, 0x%X, buffer, %u, %s) -> %s", dwFlags,
                        lpSource == nullptr ? "NULL" : "source", dwMessageId, dwLanguageId, nSize,
                        Arguments == nullptr ? "NULL" : "arguments", result.c_str()));
    // 0 on every failing path; otherwise the text's length without its NUL.
    return length;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    // Close runs even when a failure is requested, so the text is freed either way and only the
    // returned value and error change.
    const DWORD failure = Enter("LocalFree");
    const auto address = reinterpret_cast<std::uintptr_t>(hMem);
    const bool freed = Close(hMem, Kind::Text, "LocalFree");
    const std::string name = NameOf(hMem);
    if (freed) {
        W().texts.erase(address);  // really freed: a later read is caught by ASan
    }
    if (failure != 0) {
        SetError(failure);
    }
    const bool done = freed && failure == 0;
    const std::string result = done ? "NULL" : Format("%s (error %u)", name.c_str(), W().lastError);
    Log(W().now, Format("LocalFree(%s) -> %s", name.c_str(), result.c_str()));
    // Like the platform call, success returns NULL and failure hands back the handle.
    return done ? nullptr : hMem;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    static_cast<void>(Enter("Sleep"));  // cannot fail
    const Millis start = W().now;
    // The condition never holds, so every event due up to start plus the delay runs and time ends
    // there; Sleep(0) runs only those due now.
    WaitFor(start + dwMilliseconds, [] { return false; });
    Log(start, Format("Sleep(%u)", dwMilliseconds));
}

DWORD WINAPI GetTickCount()
{
    static_cast<void>(Enter("GetTickCount"));  // cannot fail
    // The virtual clock starts at 0, so this is milliseconds since the simulation began, cast to
    // DWORD.
    Log(W().now, Format("GetTickCount() -> %u", static_cast<unsigned>(W().now)));
    return static_cast<DWORD>(W().now);
}
