// Programs, their launch, the waits on them and their exit codes.

#include <gtest/gtest.h>

#include <vector>

#include "sim_internal.h"

namespace sim::detail {

namespace {

// Whether `path` stands in `commandLine` as a whole word: at its start or
// after a blank or a quote, and at its end or before one.
bool NamesPath(const std::string& commandLine, const std::string& path)
{
    // A path counts as a word only between blanks, tabs, quotes or the ends of the line.
    const auto bounds = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
    // Each occurrence is tried in turn, so with "C:\a.txt2 C:\a.txt" the match at 0 is rejected
    // (followed by '2') and the second one accepted.
    for (std::size_t at = commandLine.find(path); at != std::string::npos;
         at = commandLine.find(path, at + 1)) {
        const std::size_t end = at + path.size();
        if ((at == 0 || bounds(commandLine[at - 1])) &&
            (end == commandLine.size() || bounds(commandLine[end]))) {
            return true;
        }
    }
    return false;
}

// Notes in `launch` which file its command line names, and in what state.
void NoteFileNamed(Launch& launch)
{
    // Folders are skipped, and only a longer path can replace launch.file, so the longest named
    // file wins: for "tool C:\j\a b", both C:\j\a and C:\j\a b match, and C:\j\a b is kept.
    for (const Entry& entry : W().entries) {
        if (!entry.folder && entry.path.size() > launch.file.size() &&
            NamesPath(launch.commandLine, entry.path)) {
            launch.file = entry.path;
            launch.fileIndex = entry.index;
            // The file's index, writes and changes at launch, to set against those EndProcess
            // records at the end.
            launch.fileWrites = entry.writes;
            launch.fileChanges = entry.changes;
        }
    }
}

void EndProcess(std::size_t index)
{
    // Run by the event CreateProcessA schedules runMs after the launch.
    Process& process = W().processes[index];
    process.ended = true;
    // onEnd runs before the file is read, so what it does to the file shows in indexAtEnd and
    // writesAtEnd.
    if (process.program.onEnd) {
        process.program.onEnd();
    }
    Launch& launch = W().launches[process.launch];
    // The file is looked up again by path; if it is gone by now, both end values are 0.
    const Entry* file = launch.file.empty() ? nullptr : Find(launch.file);
    launch.ended = true;
    launch.endedAt = W().now;
    launch.exitCode = process.program.exitCode;
    launch.indexAtEnd = file != nullptr ? file->index : 0;
    launch.writesAtEnd = file != nullptr ? file->writes : 0;
}

}  // namespace

DWORD WaitOnProcess(const Handle& process, DWORD milliseconds)
{
    // The index is captured by value for the condition that WaitFor checks after each event.
    const std::size_t index = process.index;
    // An INFINITE wait sets a deadline far past timeLimit, so a process that never ends throws
    // Stuck instead of timing out.
    const bool ended =
        WaitFor(W().now + milliseconds, [index] { return W().processes[index].ended; });
    return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

// operator[] makes a default Program on first use and gives the same one for a repeated command
// line; CreateProcessA looks it up by exactly this text.
Program& AddProgram(const std::string& commandLine)
{
    return W().programs[commandLine];
}

const std::vector<Launch>& Launches()
{
    return W().launches;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                           DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                           LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation)
{
    const DWORD failure = Enter("CreateProcessA");
    // A null command line is matched as the empty string.
    const std::string commandLine = lpCommandLine != nullptr ? lpCommandLine : "";
    const auto program = W().programs.find(commandLine);
    if (program == W().programs.end()) {
        // A missing program fails the test, yet the call goes on and returns FALSE with
        // ERROR_FILE_NOT_FOUND.
        ADD_FAILURE() << "no program is set up for the command line [" << commandLine << "]";
    }
    const bool started = program != W().programs.end() && failure == 0;

    // Every attempt is recorded, started or not; `call` is the number of calls logged before it,
    // and lpStartupInfo must not be null since it is copied.
    Launch launch{
        .at = W().now,
        .applicationNameNull = lpApplicationName == nullptr,
        .commandLine = commandLine,
        .securityAttributesNull = lpProcessAttributes == nullptr && lpThreadAttributes == nullptr,
        .inheritHandles = bInheritHandles,
        .creationFlags = dwCreationFlags,
        .environmentNull = lpEnvironment == nullptr,
        .currentDirectory = lpCurrentDirectory != nullptr ? lpCurrentDirectory : "(NULL)",
        .startup = *lpStartupInfo,
        .started = started,
        .call = W().calls.size(),
    };
    // Done before push_back so the stored launch carries the file it names.
    NoteFileNamed(launch);
    W().launches.push_back(launch);
    std::string result;
    if (started) {
        // The Program is copied into the Process, so a test that changes it through AddProgram
        // later does not alter this run.
        W().processes.push_back(Process{program->second, false, W().launches.size() - 1});
        const std::size_t index = W().processes.size() - 1;
        // Both handles carry the process index; the process id is 1000 plus that index.
        lpProcessInformation->hProcess = Open(Kind::Process, commandLine, index);
        lpProcessInformation->hThread = Open(Kind::Thread, commandLine, index);
        lpProcessInformation->dwProcessId = static_cast<DWORD>(1000 + index);
        // The process ends only when virtual time passes runMs from now, during some wait or
        // Sleep.
        At(W().now + program->second.runMs, [index] { EndProcess(index); });
        result = Format("1 %s %s", NameOf(lpProcessInformation->hProcess).c_str(),
                        NameOf(lpProcessInformation->hThread).c_str());
    } else {
        SetError(failure != 0 ? failure : ERROR_FILE_NOT_FOUND);
        result = Result(FALSE);
    }
    Log(W().now, Format("CreateProcessA(%s, %s, %s, %s, %d, 0x%X, %s, %s) -> %s",
                        Quoted(lpApplicationName).c_str(), Quoted(lpCommandLine).c_str(),
                        lpProcessAttributes == nullptr ? "NULL" : "attributes",
                        lpThreadAttributes == nullptr ? "NULL" : "attributes", bInheritHandles,
                        dwCreationFlags, lpEnvironment == nullptr ? "NULL" : "environment",
                        Quoted(lpCurrentDirectory).c_str(), result.c_str()));
    return started ? TRUE : FALSE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    const DWORD failure = Enter("WaitForSingleObject");
    const Millis start = W().now;
    // The handle's kind picks what Lookup expects: an unknown handle, or any that is not a
    // process, is checked as a change handle and fails the test unless it is one.
    const auto found = W().handles.find(reinterpret_cast<std::uintptr_t>(hHandle));
    const bool onProcess = found != W().handles.end() && found->second.kind == Kind::Process;
    const Handle* waited =
        Lookup(hHandle, onProcess ? Kind::Process : Kind::Change, "WaitForSingleObject");
    DWORD result = WAIT_FAILED;
    if (failure != 0) {
        SetError(failure);  // at once: a failed wait waits for nothing
    } else if (waited != nullptr) {
        result = onProcess ? WaitOnProcess(*waited, dwMilliseconds)
                           : WaitOnChange(*waited, dwMilliseconds);
    }
    const std::string error = result == WAIT_FAILED ? Format(" (error %u)", W().lastError) : "";
    Log(start, Format("WaitForSingleObject(%s, %u) -> 0x%X%s", NameOf(hHandle).c_str(),
                      dwMilliseconds, result, error.c_str()));
    return result;
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds)
{
    const DWORD failure = Enter("WaitForMultipleObjects");
    const Millis start = W().now;
    std::vector<std::size_t> processes;
    // Every handle must be a live process; one that is not makes the list shorter than nCount, and
    // the call returns WAIT_FAILED without waiting.
    for (DWORD i = 0; i < nCount; ++i) {
        const Handle* process = Lookup(lpHandles[i], Kind::Process, "WaitForMultipleObjects");
        if (process != nullptr) {
            processes.push_back(process->index);
        }
    }
    EXPECT_FALSE(bWaitAll) << "the tool waits for any one job to end";
    DWORD result = WAIT_FAILED;
    if (failure != 0) {
        SetError(failure);
    } else if (processes.size() == nCount) {
        std::size_t ended = nCount;
        // Handles are checked in order, so when several have ended the first wins: with handles 0
        // and 2 both ended, the result is WAIT_OBJECT_0. With nCount 0 nothing can end, and the
        // wait times out.
        WaitFor(start + dwMilliseconds, [&] {
            for (std::size_t i = 0; i < processes.size(); ++i) {
                if (W().processes[processes[i]].ended) {
                    ended = i;
                    return true;
                }
            }
            return false;
        });
        result = ended < nCount ? WAIT_OBJECT_0 + static_cast<DWORD>(ended) : WAIT_TIMEOUT;
    }
    Log(start, Format("WaitForMultipleObjects(%u jobs, %u) -> 0x%X", static_cast<unsigned>(nCount),
                      dwMilliseconds, result));
    return result;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    const DWORD failure = Enter("GetExitCodeProcess");
    const Handle* handle = Lookup(hProcess, Kind::Process, "GetExitCodeProcess");
    BOOL read = FALSE;
    if (failure != 0) {
        SetError(failure);
    } else if (handle != nullptr) {
        const Process& process = W().processes[handle->index];
        // 259 is reported while the process still runs.
        constexpr DWORD StillActive = 259;
        *lpExitCode = process.ended ? process.program.exitCode : StillActive;
        // Set true only by a read after the end; a read made while it runs leaves it false.
        W().launches[process.launch].exitCodeRead = process.ended;
        read = TRUE;
    }
    const std::string code =
        read != 0 ? Format("1, code %u", *lpExitCode) : Format("0 (error %u)", W().lastError);
    Log(W().now, Format("GetExitCodeProcess(%s) -> %s", NameOf(hProcess).c_str(), code.c_str()));
    return read;
}
