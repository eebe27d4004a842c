#include "job/run_job.h"

#include <array>

#include "job/bounded_format.h"
#include "job/expand_params.h"
#include "job/failure_code.h"
#include "job/name_check.h"
#include "job/notice.h"
#include "job/system_error_text.h"
#include "job/take_message.h"
#include "platform/platform.h"

namespace {

constexpr DWORD JobWaitSliceMs = 50;
constexpr char FailureFormat[] =
    "Call to %s with parameters \n%s\nreturned error code %u (0x%X).\nThe file %s will not be "
    "removed.";
constexpr char UnknownOutcomeFormat[] =
    "Call to %s with parameters \n%s\ndid not report an exit code: %s.\nThe file %s will not be "
    "removed.";
constexpr char ReplacedFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s was replaced or changed while "
    "the job ran.\nThe file now there will not be removed; it is run in a later pass.";
constexpr char NotRemovedFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s could not be removed: %s.\nIt "
    "is run again in every later pass.";
constexpr char NotRemovedCaption[] = "Not removed:";
constexpr char ErrorCaption[] = "Error!";
// The notices after a job stay on top of every window until answered.
constexpr UINT JudgedStyle = MB_SYSTEMMODAL | MB_ICONINFORMATION;
constexpr char TooLongFormat[] =
    "The command line for %s would be longer than %u characters, so the job was not "
    "started.\nThe file will not be removed.";
constexpr char UnsafeNameFormat[] =
    "The name of %s holds a character that the command line of %s cannot carry safely, so the "
    "job was not started.\nThe file will not be removed.";
constexpr std::size_t ReasonBufferSize = 256;

// The program as it begins the job's command line: in double quotes when it
// is named whole, else as typed.
using PlacedProgram = std::array<char, TextBufferSize + 2>;

void PlaceProgram(const Settings& settings, PlacedProgram& placed)
{
    if (settings.WholeExecutableName) {
        FormatFits(placed, "\"%s\"", settings.ExecutableName.data());
    } else {
        FormatFits(placed, "%s", settings.ExecutableName.data());
    }
}

// Builds the job's command line, marking in `fromName` which bytes of the
// expansion came from the name. False when it cannot be held whole.
bool BuildCommandLine(const Settings& settings, const PlacedProgram& program, const char* fullPath,
                      const char* name, std::span<char> expansion, std::span<bool> fromName,
                      TextBuffer& commandLine)
{
    if (!ExpandParams(expansion, fromName, settings.OtherParams, fullPath, name,
                      settings.Dirname.data())) {
        return false;
    }
    return FormatFits(commandLine, "%s %s", program.data(), expansion.data());
}

BOOL Launch(const Settings& settings, TextBuffer& commandLine, DWORD creationFlags,
            PROCESS_INFORMATION& process)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEONFEEDBACK;
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                          nullptr, settings.Dirname.data(), &startup, &process);
}

// Waits in 50 ms slices until the job ends, taking each message that arrives
// meanwhile off the queue. A quit message is remembered in `quit` (on Windows
// it is gone from the queue once taken, and the tool must still end after the
// job); every other one is dropped unlooked-at. False when the wait itself
// fails, which waiting again would not mend.
bool WaitForJob(HANDLE process, bool& quit)
{
    for (;;) {
        const DWORD woke = WaitForSingleObject(process, JobWaitSliceMs);
        if (woke == WAIT_OBJECT_0) {
            return true;
        }
        if (woke != WAIT_TIMEOUT) {
            return false;
        }
        MSG message;
        if (TakeWaitingMessage(message) && message.message == WM_QUIT) {
            quit = true;
        }
    }
}

// Deletes the file that a successful job ran on, and only that file: the
// path must still name the file found ready, unchanged. A file that is gone
// (the job moved or deleted it itself) needs nothing. A replaced or changed
// file stays for the next pass, and a refused deletion is shown, since the
// file would otherwise run again in every pass without a word.
//
// Between the comparison and the deletion another file could still take the
// name; that window is the few microseconds between two system calls, where
// before it was the whole run of the job.
FileFate RemoveJudgedFile(const char* program, const char* expansion, const char* fullPath,
                          const char* name, const FileIdentity& identity)
{
    const HANDLE file = CreateFileA(fullPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && NamesNothing(GetLastError())) {
        return FileFate::Gone;
    }
    if (file != INVALID_HANDLE_VALUE) {
        const FileIdentity now = ReadFileIdentity(file);
        CloseHandle(file);
        if (!IsUnchangedFile(now, identity)) {
            ShowNotice(name, NotRemovedCaption, JudgedStyle, ReplacedFormat, program, expansion,
                       fullPath);
            return FileFate::Kept;
        }
        if (DeleteFileA(fullPath) != 0) {
            return FileFate::Deleted;
        }
        if (NamesNothing(GetLastError())) {
            return FileFate::Gone;
        }
    }
    std::array<char, ReasonBufferSize> reason{};
    SystemErrorText(GetLastError(), reason);
    ShowNotice(name, NotRemovedCaption, JudgedStyle, NotRemovedFormat, program, expansion, fullPath,
               reason.data());
    return FileFate::Kept;
}

// Tells the platform's job log, if it keeps one, how the job ended.
void LogJobEnd(const Settings& settings, const char* fullPath, JobEnd end, DWORD code,
               FileFate fate)
{
    if (settings.Jobs.Ended != nullptr) {
        settings.Jobs.Ended(JobReport{fullPath, end, code, fate});
    }
}

// How a started job ended: its exit code, or why none can be read.
struct JobOutcome {
    bool known;
    DWORD value;  // the exit code when known, else the platform's reason
    bool quit;    // a quit message came while the job ran
};

// Waits until the job ends and reads its exit code; closes its handles.
JobOutcome AwaitOutcome(const PROCESS_INFORMATION& process)
{
    DWORD exitCode = 0;
    bool quit = false;
    const bool known =
        WaitForJob(process.hProcess, quit) && GetExitCodeProcess(process.hProcess, &exitCode) != 0;
    const JobOutcome outcome{known, known ? exitCode : GetLastError(), quit};
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

// Deletes the file after a success; otherwise keeps it and says why. An
// outcome that cannot be read never counts as success.
void Judge(const Settings& settings, const char* expansion, const char* fullPath, const char* name,
           const FileIdentity& identity, JobOutcome outcome)
{
    const char* program = settings.ExecutableName.data();
    if (outcome.known && !IsFailureCode(outcome.value, settings.FailureFrom, settings.FailureTo)) {
        const FileFate fate = RemoveJudgedFile(program, expansion, fullPath, name, identity);
        LogJobEnd(settings, fullPath, JobEnd::Exited, outcome.value, fate);
        return;
    }
    if (outcome.known) {
        const auto code = static_cast<unsigned>(outcome.value);
        ShowNotice(name, ErrorCaption, JudgedStyle, FailureFormat, program, expansion, code, code,
                   fullPath);
    } else {
        std::array<char, ReasonBufferSize> reason{};
        SystemErrorText(outcome.value, reason);
        ShowNotice(name, ErrorCaption, JudgedStyle, UnknownOutcomeFormat, program, expansion,
                   reason.data(), fullPath);
    }
    LogJobEnd(settings, fullPath, outcome.known ? JobEnd::Exited : JobEnd::Unknown, outcome.value,
              FileFate::Kept);
}

}  // namespace

bool RunJob(const Settings& settings, const char* fullPath, const char* name,
            const FileIdentity& identity)
{
    PlacedProgram placed{};
    PlaceProgram(settings, placed);
    std::array<char, ExpansionBufferSize> expansion{};
    std::array<bool, ExpansionBufferSize> fromName{};
    TextBuffer commandLine{};
    const bool whole =
        BuildCommandLine(settings, placed, fullPath, name, expansion, fromName, commandLine);
    // The name is judged first, where it landed in what was written: a name
    // that can never run is told as such, however long its line would be.
    if (!IsNameSafeToRun(placed.data(), name, expansion.data(), fromName)) {
        ShowRefusal(name, UnsafeNameFormat, fullPath, settings.ExecutableName.data());
        LogJobEnd(settings, fullPath, JobEnd::NotRun, 0, FileFate::Kept);
        return false;
    }
    if (!whole) {
        ShowRefusal(name, TooLongFormat, fullPath, static_cast<unsigned>(TextBufferSize - 1));
        LogJobEnd(settings, fullPath, JobEnd::NotRun, 0, FileFate::Kept);
        return false;
    }

    if (settings.Jobs.Started != nullptr) {
        settings.Jobs.Started(fullPath);
    }
    PROCESS_INFORMATION process{};
    if (Launch(settings, commandLine, settings.PriorityClass | DETACHED_PROCESS, process) == 0 &&
        Launch(settings, commandLine, settings.PriorityClass, process) == 0) {
        const DWORD reason = GetLastError();
        ShowRefusal(name, "%s", commandLine.data());
        LogJobEnd(settings, fullPath, JobEnd::NotStarted, reason, FileFate::Kept);
        return false;
    }
    const JobOutcome outcome = AwaitOutcome(process);
    Judge(settings, expansion.data(), fullPath, name, identity, outcome);
    return outcome.quit;
}
