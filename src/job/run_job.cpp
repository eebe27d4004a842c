#include "job/run_job.h"

#include <array>
#include <cstring>

#include "job/ascii_case.h"
#include "job/bounded_format.h"
#include "job/expand_params.h"
#include "job/failed_folder.h"
#include "job/failure_code.h"
#include "job/job_arguments.h"
#include "job/judged_files.h"
#include "job/name_check.h"
#include "job/notice.h"
#include "job/system_error_text.h"
#include "job/take_message.h"
#include "platform/platform.h"

namespace {

constexpr DWORD JobWaitSliceMs = 50;
// After "The file PATH ", what becomes of it (the words below); the last %s
// is what became of a file that was given up (the fates below), on a line of
// its own; empty where files are never given up.
constexpr char FailureFormat[] =
    "Call to %s with parameters \n%s\nreturned error code %u (0x%X).\nThe file %s %s%s";
constexpr char UnknownOutcomeFormat[] =
    "Call to %s with parameters \n%s\ndid not report an exit code: %s.\nThe file %s %s%s";
constexpr char StaysWords[] = "will not be removed.";
// Where a failed folder takes what is given up: moved at once, or later.
constexpr char MovedWords[] = "was moved to %s.";
constexpr char MovedLaterWords[] =
    "stays for a retry: it is moved to %s if it fails %u times in a row.";
// A file that cannot be read to tell whether it is the one the job ran on.
constexpr char ReplacedFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s was replaced or changed while "
    "the job ran.\nThe file now there will not be removed; it is run again once it changes.";
// Only after the one more run that a file changed during its job gets.
constexpr char ChangedAgainFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s was replaced or changed while "
    "the job ran, as it was while the job before ran.\nThe file now there will not be removed; "
    "it is run again once it changes.";
// An unchanged file that fails again gets this one line, not the whole notice.
constexpr char FailedAgainFormat[] =
    "%s failed again, unchanged (%s), %u times in a row; it is not run again for %u s unless it "
    "changes.";
// The failure that gives up an unchanged file, in place of the line above.
constexpr char GivenUpFormat[] =
    "%s failed again, unchanged (%s), %u times in a row; it is given up: %s.";
// What became of a file given up: the end of the line above, or a sentence
// of its own below the whole notice.
constexpr char MovedFate[] = "it was moved to %s";
constexpr char LeftFate[] = "it stays and is not run again until it changes";
constexpr char NotMovedFate[] =
    "it could not be moved to %s: %s; it stays and is not run again until it changes";
constexpr char TooLongFate[] =
    "it could not be moved to %s, since its name there would be longer than %u characters; it "
    "stays and is not run again until it changes";
constexpr char ReplacedFate[] =
    "it was replaced or changed while the job ran, so it was not moved to %s; the file now "
    "there is run again";
constexpr char NotRemovedFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s could not be removed: %s.\nIt "
    "is run again in every later pass.";
constexpr char NotRemovedKeptFormat[] =
    "Call to %s with parameters \n%s\nsucceeded, but the file %s could not be removed: %s.\nIt "
    "is not run again until it changes.";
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

// Expands the template for one file into `expansion`, marking in `fromName`
// which bytes came from the name: the template text, or each word after a
// blank, as the words would stand in one template. False when it does not fit.
bool ExpandTemplate(const Settings& settings, const char* fullPath, const char* name,
                    std::span<char> expansion, std::span<bool> fromName)
{
    if (settings.TemplateWords == nullptr) {
        return ExpandParams(expansion, fromName, settings.OtherParams, fullPath, name,
                            settings.Dirname.data());
    }
    std::size_t used = 0;
    expansion[0] = '\0';
    for (const char* const* word = settings.TemplateWords; *word != nullptr; ++word) {
        if (used + 2 > expansion.size()) {
            return false;
        }
        expansion[used] = ' ';
        fromName[used] = false;
        ++used;
        if (!ExpandParams(expansion.subspan(used), fromName.subspan(used), *word, fullPath, name,
                          settings.Dirname.data())) {
            return false;
        }
        used += std::strlen(expansion.data() + used);
    }
    return true;
}

// Builds the job's command line, marking in `fromName` which bytes of the
// expansion came from the name. False when it cannot be held whole.
bool BuildCommandLine(const Settings& settings, const PlacedProgram& program, const char* fullPath,
                      const char* name, std::span<char> expansion, std::span<bool> fromName,
                      TextBuffer& commandLine)
{
    if (!ExpandTemplate(settings, fullPath, name, expansion, fromName)) {
        return false;
    }
    return FormatFits(commandLine, "%s %s", program.data(), expansion.data());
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
        ReportWaiting();
        MSG message;
        if (TakeWaitingMessage(message) && message.message == WM_QUIT) {
            quit = true;
        }
    }
}

// One job's file and what it was run with, for judging it.
struct JobOnFile {
    const char* program;
    const char* expansion;
    const char* folder;  // the drop folder
    const char* fullPath;
    const char* name;
    const FileIdentity& identity;  // the file as it was found ready
    JudgedFiles* judged;           // where the files that stay are remembered, if anywhere
    bool keepUndeletable;          // see Settings
};

// A successful job's file found (as `now`) replaced or changed since it was
// found ready: it runs once more, or, changed during that run too, is kept
// with a notice.
FileFate KeepChangedFile(const JobOnFile& job, const FileIdentity& now)
{
    // Only a file read both times can be told changed; one that could not be
    // read is never deleted unseen, and says so.
    if (!now.known || !job.identity.known) {
        ShowNotice(job.folder, job.name, NotRemovedCaption, JudgedStyle, ReplacedFormat,
                   job.program, job.expansion, job.fullPath);
        return FileFate::Kept;
    }
    if (job.judged == nullptr || !KeepChangedAfterSuccess(*job.judged, job.identity, now)) {
        return FileFate::RunsAgain;
    }
    ShowNotice(job.folder, job.name, NotRemovedCaption, JudgedStyle, ChangedAgainFormat,
               job.program, job.expansion, job.fullPath);
    return FileFate::Kept;
}

// A successful job's file whose deletion failed with `error`: it is kept
// until it changes, where the settings keep such a file, and told of once for
// each content.
FileFate TellNotRemoved(const JobOnFile& job, DWORD error)
{
    if (job.judged != nullptr && job.identity.known) {
        if (job.keepUndeletable) {
            KeepUntilChanged(*job.judged, job.identity);
        } else if (!NoteNotRemoved(*job.judged, job.identity)) {
            return FileFate::Kept;  // told when this content first ran
        }
    }
    ReasonText reason{};
    SystemErrorText(error, reason);
    ShowNotice(job.folder, job.name, NotRemovedCaption, JudgedStyle,
               job.keepUndeletable ? NotRemovedKeptFormat : NotRemovedFormat, job.program,
               job.expansion, job.fullPath, reason.data());
    return FileFate::Kept;
}

// Deletes the file that a successful job ran on, and only that file: the
// path must still name the file found ready, unchanged. A file that is gone
// (the job moved or deleted it itself) needs nothing. A replaced or changed
// file is new content that no job has read: it stays and runs once more, on
// its own job. Found changed again after that job, it is kept with a notice
// and waits for a change (a job that rewrites its own input would otherwise
// run again and again). A refused deletion is told once for each content:
// the file then waits for a change where the settings keep such a file, and
// otherwise runs again in every later pass without repeating the notice.
//
// Between the comparison and the deletion another file could still take the
// name; that window is the few microseconds between two system calls, where
// before it was the whole run of the job.
FileFate RemoveJudgedFile(const JobOnFile& job)
{
    const char* fullPath = job.fullPath;
    const HANDLE file = CreateFileA(fullPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && NamesNothing(GetLastError())) {
        return FileFate::Gone;
    }
    if (file != INVALID_HANDLE_VALUE) {
        const FileIdentity now = ReadFileIdentity(file);
        CloseHandle(file);
        if (!IsUnchangedFile(now, job.identity)) {
            return KeepChangedFile(job, now);
        }
        // A success that could not be recorded keeps its file, until it
        // changes: deleted, it could not be told apart from a file never
        // run, and run again it would do its job twice.
        if (RecordSuccess(fullPath) == 0) {
            if (job.judged != nullptr) {
                KeepUntilChanged(*job.judged, job.identity);
            }
            return FileFate::Kept;
        }
        if (DeleteFileA(fullPath) != 0) {
            if (job.judged != nullptr) {
                ForgetJudged(*job.judged, job.identity);
            }
            return FileFate::Deleted;
        }
        if (NamesNothing(GetLastError())) {
            return FileFate::Gone;
        }
    }
    return TellNotRemoved(job, GetLastError());
}

// Where failures back off, remembers the failed file as it is now (`now`:
// its job may have touched it); true, with the entry, when it failed in that
// very state before, so that a line says so in place of the whole notice.
bool FailedAgainUnchanged(const Settings& settings, const JobOnFile& job, JudgedFile& entry,
                          FileIdentity& now)
{
    if (!settings.BackOffFailures || job.judged == nullptr) {
        return false;
    }
    now = ReadFileAt(job.fullPath);
    if (!now.known) {
        return false;  // gone, or unreadable: nothing to tell it by
    }
    entry = RememberFailure(*job.judged, now, GetTickCount());
    return entry.failures > 1;
}

// The failures in a row after which an unchanged file is given up; 0: never.
std::uint32_t GiveUpAfter(const Settings& settings)
{
    if (settings.Retries != 0) {
        return settings.Retries;
    }
    return settings.FailedDir[0] != '\0' ? 1 : 0;
}

// What became of a file given up, in words: a path and a reason at most.
using FateText = std::array<char, 2 * TextBufferSize>;

// Gives up the failed file, remembered as `now`: moves it into the failed
// folder when there is one, else leaves it to wait for a change. As for a
// deletion, only the file that the job ran on, as the job found it, is moved:
// a file put in its place, or written, meanwhile is new work and runs again
// after its back-off. A file that cannot be moved waits for a change, since
// each later try would fail the same way.
FileFate GiveUp(const Settings& settings, const JobOnFile& job, const FileIdentity& now,
                FateText& fate, TextBuffer& movedTo)
{
    if (settings.FailedDir[0] == '\0') {
        GiveUpFailed(*job.judged, now);
        FormatFits(fate, "%s", LeftFate);
        return FileFate::Kept;
    }
    if (!IsUnchangedFile(now, job.identity)) {
        FormatFits(fate, ReplacedFate, settings.FailedDir.data());
        return FileFate::Kept;
    }
    switch (MoveToFailedFolder(settings, job.fullPath, job.name, movedTo)) {
        case FailedMove::Moved:
            ForgetJudged(*job.judged, now);
            FormatFits(fate, MovedFate, movedTo.data());
            return FileFate::Moved;
        case FailedMove::TooLong:
            FormatFits(fate, TooLongFate, settings.FailedDir.data(),
                       static_cast<unsigned>(TextBufferSize - 1));
            break;
        case FailedMove::NotMoved: {
            ReasonText reason{};
            SystemErrorText(GetLastError(), reason);
            FormatFits(fate, NotMovedFate, settings.FailedDir.data(), reason.data());
            break;
        }
    }
    GiveUpFailed(*job.judged, now);
    return FileFate::Kept;
}

// Tells the platform how the job ended, for its job log if it keeps one.
void LogJobEnd(const char* fullPath, JobEnd end, DWORD code, FileFate fate, bool succeeded = false)
{
    ReportJobEnded(JobReport{fullPath, end, code, fate, succeeded});
}

// How a started job ended: its exit code, or why none can be read.
struct JobOutcome {
    bool known;
    DWORD value;  // the exit code when known, else the platform's reason
    bool quit;    // a quit message came while the job ran
};

// Reads the exit code of a job that has ended (`ended` false: its wait
// failed, and no code can be told); closes its handles.
JobOutcome ReadOutcome(const PROCESS_INFORMATION& process, bool ended, bool quit)
{
    DWORD exitCode = 0;
    const bool known = ended && GetExitCodeProcess(process.hProcess, &exitCode) != 0;
    const JobOutcome outcome{known, known ? exitCode : GetLastError(), quit};
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

// Waits until the job ends and reads its exit code; closes its handles.
JobOutcome AwaitOutcome(const PROCESS_INFORMATION& process)
{
    bool quit = false;
    const bool ended = WaitForJob(process.hProcess, quit);
    return ReadOutcome(process, ended, quit);
}

// A failed job's file: how often it failed unchanged, and what becomes of it.
struct FailedFile {
    JudgedFile entry{};  // its record, where failures back off
    FileIdentity now{};  // the file as it is after its job
    bool again = false;  // it failed before in this very state
    bool givenUp = false;
    FileFate fate = FileFate::Kept;
    FateText fateText{};  // what became of it, once given up
    TextBuffer movedTo{};
    // Below the whole notice, a sentence of its own: empty unless given up
    // and left where it is.
    std::array<char, FateText{}.size() + 4> fateSentence{};
    // What the whole notice says becomes of the file.
    FateText words{};
};

// What went wrong, in the words of the short line.
void DescribeFailure(JobOutcome outcome, ReasonText& reason)
{
    if (outcome.known) {
        const auto code = static_cast<unsigned>(outcome.value);
        FormatFits(reason, "error code %u (0x%X)", code, code);
    } else {
        SystemErrorText(outcome.value, reason);
    }
}

// Gives the failed file up once it has failed unchanged as often as the
// settings allow, and words what becomes of it.
void DecideFailedFate(const Settings& settings, const JobOnFile& job, FailedFile& failed)
{
    const std::uint32_t limit = GiveUpAfter(settings);
    failed.givenUp = limit != 0 && failed.entry.failures >= limit;
    FormatFits(failed.words, "%s", StaysWords);
    if (failed.givenUp) {
        failed.fate = GiveUp(settings, job, failed.now, failed.fateText, failed.movedTo);
        if (failed.fate == FileFate::Moved) {
            FormatFits(failed.words, MovedWords, failed.movedTo.data());
        } else {
            FormatFits(failed.fateSentence, "\n%c%s.", UpperAscii(failed.fateText[0]),
                       failed.fateText.data() + 1);
        }
    } else if (settings.FailedDir[0] != '\0' && limit > 1) {
        FormatFits(failed.words, MovedLaterWords, settings.FailedDir.data(),
                   static_cast<unsigned>(limit));
    }
}

// The failure's notice: one line for a file that failed again unchanged,
// else the whole notice.
void ShowFailure(const JobOnFile& job, JobOutcome outcome, const ReasonText& reason,
                 const FailedFile& failed)
{
    const auto failures = static_cast<unsigned>(failed.entry.failures);
    if (failed.again && failed.givenUp) {
        ShowNotice(job.folder, job.name, ErrorCaption, JudgedStyle, GivenUpFormat, job.fullPath,
                   reason.data(), failures, failed.fateText.data());
    } else if (failed.again) {
        ShowNotice(job.folder, job.name, ErrorCaption, JudgedStyle, FailedAgainFormat, job.fullPath,
                   reason.data(), failures, static_cast<unsigned>(failed.entry.backOffMs / 1000));
    } else if (outcome.known) {
        const auto code = static_cast<unsigned>(outcome.value);
        ShowNotice(job.folder, job.name, ErrorCaption, JudgedStyle, FailureFormat, job.program,
                   job.expansion, code, code, job.fullPath, failed.words.data(),
                   failed.fateSentence.data());
    } else {
        ShowNotice(job.folder, job.name, ErrorCaption, JudgedStyle, UnknownOutcomeFormat,
                   job.program, job.expansion, reason.data(), job.fullPath, failed.words.data(),
                   failed.fateSentence.data());
    }
}

// Keeps the file of a failed job (backing it off, or giving it up, where the
// settings say so), tells why, and reports what became of it.
void JudgeFailure(const Settings& settings, const JobOnFile& job, JobOutcome outcome)
{
    ReasonText reason{};
    DescribeFailure(outcome, reason);
    FailedFile failed;
    failed.again = FailedAgainUnchanged(settings, job, failed.entry, failed.now);
    DecideFailedFate(settings, job, failed);
    ShowFailure(job, outcome, reason, failed);
    JobReport report{job.fullPath, outcome.known ? JobEnd::Exited : JobEnd::Unknown, outcome.value,
                     failed.fate, false};
    report.givenUp = failed.givenUp;
    report.retryInMs = failed.givenUp ? 0 : failed.entry.backOffMs;
    report.movedTo = failed.fate == FileFate::Moved ? failed.movedTo.data() : nullptr;
    ReportJobEnded(report);
}

// Deletes the file after a success; otherwise keeps it and says why. An
// outcome that cannot be read never counts as success.
void Judge(const Settings& settings, const JobOnFile& job, JobOutcome outcome)
{
    if (outcome.known && !IsFailureCode(outcome.value, settings.FailureFrom, settings.FailureTo)) {
        const FileFate fate = RemoveJudgedFile(job);
        LogJobEnd(job.fullPath, JobEnd::Exited, outcome.value, fate, true);
        return;
    }
    JudgeFailure(settings, job, outcome);
}

// A file whose name or command line is refused would be refused again, as
// it is, in every pass: it waits for a change, and its notice is not
// repeated (on Windows each one is a message box that holds the queue).
void KeepRefused(JudgedFiles* judged, const FileIdentity& identity)
{
    if (judged != nullptr) {
        KeepUntilChanged(*judged, identity);
    }
}

// What a job starts with: its command line and, where jobs start from a
// list, the list.
struct FormedCommand {
    TextBuffer line{};
    ArgumentList list;
    const char* const* arguments = nullptr;
};

// Forms the command of the job on one file, its expansion in `job`. False
// when the file is refused, its name or its line being one that could never
// run: it is then told of, logged and kept until it changes.
bool FormCommand(const Settings& settings, const char* fullPath, const char* name,
                 const FileIdentity& identity, RunningJob& job, JudgedFiles* judged,
                 FormedCommand& command)
{
    PlacedProgram placed{};
    PlaceProgram(settings, placed);
    job.expansion.fill('\0');  // a slot is used again and again
    std::array<bool, ExpansionBufferSize> fromName{};
    bool whole =
        BuildCommandLine(settings, placed, fullPath, name, job.expansion, fromName, command.line);
    // The name is judged first, where it landed in what was written: a name
    // that can never run is told as such, however long its line would be.
    if (!IsNameSafeToRun(placed.data(), name, job.expansion.data(), fromName)) {
        ShowRefusal(settings.Dirname.data(), name, UnsafeNameFormat, fullPath,
                    settings.ExecutableName.data());
        LogJobEnd(fullPath, JobEnd::NotRun, 0, FileFate::Kept);
        KeepRefused(judged, identity);
        return false;
    }
    // Where jobs start from a list, the line is what the notices show, and
    // the list is formed within the line's limit.
    if (whole && settings.TemplateWords != nullptr) {
        whole = ListJobArguments(settings, fullPath, name, command.list);
        command.arguments = command.list.pointers.data();
    }
    if (!whole) {
        ShowRefusal(settings.Dirname.data(), name, TooLongFormat, fullPath,
                    static_cast<unsigned>(TextBufferSize - 1));
        LogJobEnd(fullPath, JobEnd::NotRun, 0, FileFate::Kept);
        KeepRefused(judged, identity);
        return false;
    }
    return true;
}

}  // namespace

bool StartJobOnFile(const Settings& settings, const char* fullPath, const char* name,
                    const FileIdentity& identity, RunningJob& job, JudgedFiles* judged)
{
    FormedCommand command;
    if (!FormCommand(settings, fullPath, name, identity, job, judged, command)) {
        return false;
    }

    JobTag tag;
    if (judged != nullptr) {
        tag.attempt = FailuresOf(*judged, identity) + 1;
    }
    ReportJobStarting(fullPath, identity, tag);
    job.process = {};
    if (StartJob(JobCommand{command.line.data(), command.arguments, settings.Dirname.data(),
                            settings.PriorityClass, settings.JobTimeoutSeconds, fullPath,
                            settings.JobOutputLines, tag},
                 job.process) == 0) {
        const DWORD reason = GetLastError();
        ShowRefusal(settings.Dirname.data(), name, "%s", command.line.data());
        LogJobEnd(fullPath, JobEnd::NotStarted, reason, FileFate::Kept);
        return false;
    }
    ReportJobStarted(fullPath, job.process.dwProcessId);
    // Both fit: the caller runs no job on a longer path, and a listed name
    // fits the listing's own buffer.
    FormatFits(job.fullPath, "%s", fullPath);
    FormatFits(job.name, "%s", name);
    job.identity = identity;
    return true;
}

namespace {

// What judging the started `job` needs.
JobOnFile OnFile(const Settings& settings, const RunningJob& job, JudgedFiles* judged)
{
    return JobOnFile{settings.ExecutableName.data(),
                     job.expansion.data(),
                     settings.Dirname.data(),
                     job.fullPath.data(),
                     job.name.data(),
                     job.identity,
                     judged,
                     settings.KeepUndeletable};
}

}  // namespace

void JudgeEndedJob(const Settings& settings, RunningJob& job, bool ended, JudgedFiles* judged)
{
    Judge(settings, OnFile(settings, job, judged), ReadOutcome(job.process, ended, false));
}

bool RunJob(const Settings& settings, const char* fullPath, const char* name,
            const FileIdentity& identity, JudgedFiles* judged)
{
    RunningJob job;
    if (!StartJobOnFile(settings, fullPath, name, identity, job, judged)) {
        return false;
    }
    const JobOutcome outcome = AwaitOutcome(job.process);
    Judge(settings, OnFile(settings, job, judged), outcome);
    return outcome.quit;
}
