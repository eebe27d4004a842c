// The POSIX entry: reads the Linux options, fills the settings from the
// fields and the template words as they come, and runs the same entry steps
// as on Windows.

#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "job/job_arguments.h"
#include "startup/settings.h"
#include "tool/run_tool.h"
#include "linux/failed_dir.h"
#include "unix/folder_lock.h"
#include "unix/full_path.h"
#include "unix/internal.h"
#include "linux/job_lines.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "linux/options.h"
#include "unix/polling.h"
#include "linux/run_lines.h"
#include "unix/service_notify.h"
#include "linux/start.h"
#include "linux/watch_ready.h"

namespace {

constexpr int CannotStartExitCode = 1;

// --help and --version: to standard output, and a failed write (a closed
// pipe, a full disk) is an error, as it is for any GNU tool. In one write
// where the system takes it so: through stdio's 4 KiB buffer a longer text
// went out in two, and a reader that had seen enough after the first
// (`skorvel --help | grep -q`) ended the tool by SIGPIPE at the second.
int PrintAndExit(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return CannotStartExitCode;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// A line that says why the tool does not start, in the log's form.
void WriteRefusal(const std::string& text)
{
    WriteLogLine(LogRecord{"refused", {}, text, {}, {}, {}}, text + '\n');
}

// The start line, to be written once the folder is this tool's: a tool
// refused for a folder that another one watches has not started. Empty
// under --quiet, and once written.
std::string startLine;
bool started = false;

int ClaimFolder(const char* folder)
{
    switch (ClaimDropFolder(folder)) {
        case FolderClaim::Taken:
            if (!startLine.empty()) {
                WriteStampedLine("start", folder, startLine);
                started = true;
            }
            return 0;
        case FolderClaim::Watched: return RefusedExitCode;
        case FolderClaim::Busy: return FolderBusyExitCode;
    }
    return RefusedExitCode;
}

// A word that could hand some name to a job cut or run into quotes is
// refused, never run as something else: the usage notice, with the reason
// below it. RefusedExitCode then, else 0.
int RefuseUncarriedWord(const char* const* words)
{
    for (; *words != nullptr; ++words) {
        if (!IsWordCarried(*words)) {
            const std::string notice =
                std::string(UsageText) + "\nThe template argument [" + *words +
                "] cannot reach every job as written: a piece of a name could be cut at a blank "
                "or run into quotes. Give the placeholder a word of its own, or write %~q in each "
                "placeholder of the word and no other double quotes.";
            MessageBoxA(nullptr, notice.c_str(), UsageCaption, MB_OK);
            return RefusedExitCode;
        }
    }
    return 0;
}

// The checks of the completed settings: 0, or RefusedExitCode having said why.
int CheckStart(const Settings& settings)
{
    const char* folder = settings.Dirname.data();
    for (const std::string& refusal : {ProgramRefusal(settings), DropFolderRefusal(folder)}) {
        if (!refusal.empty()) {
            WriteRefusal(refusal);
            return RefusedExitCode;
        }
    }
    if (const std::string warning = StickyFolderWarning(folder); !warning.empty()) {
        MessageBoxA(nullptr, warning.c_str(), "Warning:", MB_OK);
    }
    return 0;
}

// Puts the failed-file options into the settings, the failed folder checked
// against the drop folder: RefusedExitCode, having said why, when it cannot
// serve, else 0.
int SetFailedFiles(const LinuxOptions& options, Settings& settings)
{
    settings.Retries = options.retries;
    if (options.failedDir.empty()) {
        return 0;
    }
    std::string absolute;
    std::string refusal;
    if (!CheckFailedDir(options.failedDir, settings.Dirname.data(), absolute, refusal)) {
        WriteRefusal(refusal);
        return RefusedExitCode;
    }
    if (absolute.size() >= settings.FailedDir.size()) {
        WriteRefusal("skorvel: --failed-dir: the folder's path is longer than " +
                     std::to_string(settings.FailedDir.size() - 1) + " characters");
        return RefusedExitCode;
    }
    absolute.copy(settings.FailedDir.data(), absolute.size());
    settings.FailedDir[absolute.size()] = '\0';
    // Held open for the whole run: the path may be made to name another
    // folder later (a link into the drop folder, say); the files still go
    // where the check above looked.
    settings.FailedFolder = CreateFileA(settings.FailedDir.data(), 0, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (settings.FailedFolder == INVALID_HANDLE_VALUE) {
        WriteRefusal("skorvel: --failed-dir=" + EscapeNoticeCaption(options.failedDir) + ": " +
                     std::strerror(static_cast<int>(GetLastError())));
        return RefusedExitCode;
    }
    return 0;
}

// The options as given, for the start line: blank-separated, `--` left out.
std::string OptionsGiven(const LinuxOptions& options, char** argv)
{
    std::string given;
    for (int i = 1; i <= options.consumed; ++i) {
        if (std::string_view(argv[i]) == "--") {
            continue;
        }
        if (!given.empty()) {
            given += ' ';
        }
        given += argv[i];
    }
    return given;
}

// Forms the start line; the folder as the tool will watch it.
std::string FormStartLine(const Settings& settings, const LinuxOptions& options, char** argv)
{
    std::array<char, PATH_MAX> here{};
    const std::string folder = FullPath(
        getcwd(here.data(), here.size()) != nullptr ? here.data() : "/", settings.Dirname.data());
    const std::string given = OptionsGiven(options, argv);
    const StartFacts facts{SKORVEL_VERSION,
                           settings.ExecutableName.data(),
                           settings.FailureFrom,
                           settings.FailureTo,
                           settings.PriorityClass,
                           folder,
                           !options.oneByOne,
                           options.settleMs,
                           given};
    return FormatStartLine(facts, std::time(nullptr));
}

void WriteStopLine(int exitCode)
{
    const std::string reason = StopReason(exitCode, QuitSignalNumber());
    const std::string line = FormatStopLine(reason, exitCode, CountedJobs(), std::time(nullptr));
    LogRecord record{"stop", {}, {}, static_cast<std::uint32_t>(exitCode), {}, {}};
    const std::string_view words = std::string_view(line).substr(line.find(' ') + 1);
    record.text = words.substr(0, words.size() - 1);
    WriteLogLine(record, line);
}

// The steps of a run; its exit code.
int Run(int argc, char** argv)
{
    TakeNotifySocket();
    const LinuxOptions options = ReadLinuxOptions(argc - 1, argv + 1);
    // Before any line, a refusal too (as far as the options were read).
    SetLogFormat(options.logFormat);
    switch (options.action) {
        case OptionsAction::Help: return PrintAndExit(HelpText());
        case OptionsAction::Version: return PrintAndExit("skorvel " SKORVEL_VERSION "\n");
        case OptionsAction::Refused: WriteRefusal(options.refusal); return RefusedExitCode;
        case OptionsAction::Run: break;
    }
    // The settings point at the template words in argv, which live until
    // the tool has finished.
    Settings settings{};
    const int first = 1 + options.consumed;
    const auto field = [&](int index) { return first + index < argc ? argv[first + index] : ""; };
    const char* const* words = argv + std::min(first + 3, argc);
    if (!ReadSettingsFromFields(field(0), field(1), field(2), words, settings)) {
        MessageBoxA(nullptr, UsageText, UsageCaption, MB_OK);
        return RefusedExitCode;
    }
    if (const std::string refusal = RangeFieldRefusal(field(1)); !refusal.empty()) {
        WriteRefusal(refusal);
        return RefusedExitCode;
    }
    if (const int refused = RefuseUncarriedWord(words); refused != 0) {
        return refused;
    }
    if (const int refused = SetFailedFiles(options, settings); refused != 0) {
        return refused;
    }
    InstallQuitSignals();
    LetJobsBeWaitedFor();
    if (options.pollMs != 0) {
        // The user's interval is kept whatever it costs: the tool only says
        // so, where a line of its own may be written.
        ForcePolling(options.pollMs, !options.quiet);
    }
    StartChoices choices{};
    choices.scanAtStart = options.scanAtStart;
    // Side by side unless asked otherwise: on Linux many files at once are
    // the common case, and each file is still checked just before its job.
    choices.settleTogether = !options.oneByOne;
    choices.names = options.names;
    choices.jobTimeoutSeconds = options.timeoutSeconds;
    choices.jobOutputLines = !options.jobOutputInherited;
    choices.settleMs = options.settleMs;
    choices.mostJobs = options.jobs;
    choices.sayWhenMarkerStays = true;
    // Run again, a job whose file cannot be deleted (a folder the tool may
    // not write) would repeat its work at every change in the folder.
    choices.keepUndeletable = true;
    // Nothing paces failures on Linux as a notice that waits for its OK does
    // on Windows: a job that writes into the drop folder would run its failed
    // file again at once, for ever.
    choices.backOffFailures = true;
    choices.claimFolder = ClaimFolder;
    choices.checkStart = CheckStart;
    // Even when quiet: a job stopped by a second quit signal is named by its file.
    choices.jobs = StandardErrorJobLog(!options.quiet);
    WriteWatchingLine(!options.quiet);
    if (!options.quiet) {
        startLine = FormStartLine(settings, options, argv);
    }
    const int exitCode = RunToolWith(settings, choices);
    if (settings.FailedFolder != nullptr) {
        CloseHandle(settings.FailedFolder);
    }
    NotifyServiceManager("STOPPING=1");
    if (started) {
        WriteStopLine(exitCode);
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenStandardStreams()) {
        return CannotStartExitCode;  // nowhere safe to say so
    }
    const int exitCode = Run(argc, argv);
    // What a reader who stopped reading has not taken must not keep the tool.
    FinishStandardError();
    return exitCode;
}
