// The POSIX entry: reads the Linux options, fills the settings from the
// fields and the template words as they come, and runs the same entry steps
// as on Windows.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "job/job_arguments.h"
#include "linux/failed_dir.h"
#include "linux/job_lines.h"
#include "linux/journal.h"
#include "linux/journal_place.h"
#include "linux/options.h"
#include "linux/run_lines.h"
#include "linux/start.h"
#include "linux/status_command.h"
#include "linux/watch_ready.h"
#include "startup/settings.h"
#include "tool/run_tool.h"
#include "unix/folder_lock.h"
#include "unix/internal.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/polling.h"
#include "unix/service_notify.h"
#include "unix/write_all.h"
#include "watch/watch_folder.h"

namespace {

constexpr int CannotStartExitCode = 1;

// --help and --version: to standard output, and a failed write (a closed
// pipe, a full disk) is an error, as it is for any GNU tool. In one write
// where the system takes it so: through stdio's 4 KiB buffer a longer text
// went out in two, and a reader that had seen enough after the first
// (`skorvel --help | grep -q`) ended the tool by SIGPIPE at the second.
int PrintAndExit(const std::string& text, int fd = STDOUT_FILENO)
{
    return WriteAll(fd, text) ? 0 : CannotStartExitCode;
}

// A line that says why the tool does not start, in the log's form.
void WriteRefusal(const std::string& text)
{
    WriteLogLine(LogRecord{"refused", {}, text, {}, {}, {}, {}, {}}, text + '\n');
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

// Checks the failed folder that the options gave against the drop folder
// (absolute by now), makes it absolute and opens it: RefusedExitCode, having
// said why, when it cannot serve, else 0.
int SetFailedFolder(Settings& settings)
{
    const std::string given = settings.FailedDir.data();
    if (given.empty()) {
        return 0;
    }
    std::string absolute;
    std::string refusal;
    if (!CheckFailedDir(given, settings.Dirname.data(), absolute, refusal)) {
        WriteRefusal(refusal);
        return RefusedExitCode;
    }
    if (absolute.size() >= settings.FailedDir.size()) {
        WriteRefusal("skorvel: --failed-dir: the folder's path is longer than " +
                     std::to_string(settings.FailedDir.size() - 1) + " characters");
        return RefusedExitCode;
    }
    settings.FailedDir.fill('\0');
    absolute.copy(settings.FailedDir.data(), absolute.size());
    // Held open for the whole run: the path may be made to name another
    // folder later (a link into the drop folder, say); the files still go
    // where the check above looked.
    settings.FailedFolder = CreateFileA(settings.FailedDir.data(), 0, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (settings.FailedFolder == INVALID_HANDLE_VALUE) {
        settings.FailedFolder = nullptr;
        WriteRefusal("skorvel: --failed-dir=" + EscapeNoticeCaption(given) + ": " +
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

// Forms the start line from the completed settings.
std::string FormStartLine(const Settings& settings, const LinuxOptions& options, char** argv)
{
    const std::string given = OptionsGiven(options, argv);
    const StartFacts facts{SKORVEL_VERSION,
                           settings.ExecutableName.data(),
                           settings.FailureFrom,
                           settings.FailureTo,
                           settings.PriorityClass,
                           settings.Dirname.data(),
                           settings.SettleTogether,
                           settings.SettleMs,
                           given};
    return FormatStartLine(facts, std::time(nullptr));
}

void WriteStopLine(int exitCode)
{
    const std::string reason = StopReason(exitCode, QuitSignalNumber());
    const std::string line = FormatStopLine(reason, exitCode, CountedJobs(), std::time(nullptr));
    LogRecord record{"stop", {}, {}, static_cast<std::uint32_t>(exitCode), {}, {}, {}, {}};
    const std::string_view words = std::string_view(line).substr(line.find(' ') + 1);
    record.text = words.substr(0, words.size() - 1);
    WriteLogLine(record, line);
}

// Makes `folder` and the folders above it that are missing, for the tool's
// user alone; true when it is there.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// The journal's path for the drop folder `folder`: as --journal gives it,
// empty for --journal=none, else in the state folder. False, with the
// refusal, when there is no state folder to put it in.
bool JournalPath(const std::string& given, const char* folder, std::string& path,
                 std::string& refusal)
{
    if (!given.empty()) {
        path = given == "none" ? std::string() : given;
        return true;
    }
    const std::string state = DefaultJournalFolder(
        std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (state.empty()) {
        refusal =
            "skorvel: no folder for the journal (none of STATE_DIRECTORY, XDG_STATE_HOME "
            "and HOME is set): give --journal=PATH, or --journal=none to keep none";
        return false;
    }
    if (!MakeFolders(state)) {
        refusal = "skorvel: the journal's folder " + EscapeNoticeCaption(state) +
                  " cannot be made: " + std::strerror(errno) +
                  ": give --journal=PATH, or --journal=none to keep none";
        return false;
    }
    path = state + "/" + JournalFileName(folder);
    return true;
}

// Opens the drop folder's journal for the job reports (none for
// --journal=none): RefusedExitCode, having said why, when it cannot serve,
// else 0.
int OpenTheJournal(const LinuxOptions& options, const char* folder, Journal*& journal)
{
    std::string path;
    std::string refusal;
    if (!JournalPath(options.journal, folder, path, refusal)) {
        WriteRefusal(refusal);
        return RefusedExitCode;
    }
    if (path.empty()) {
        return 0;
    }
    journal = OpenJournal(path, options.journalFullSync, refusal);
    if (journal == nullptr) {
        WriteRefusal(refusal);
        return RefusedExitCode;
    }
    return 0;
}

// What a run was asked, for its start line.
struct RunAsked {
    const LinuxOptions& options;
    char** argv;
};

// The steps from read settings to the watch: completes and checks them,
// takes the folder, writes the start line (setting `started`) and watches.
// The exit code: the watch's, or the refusal's.
int CheckAndWatch(Settings& settings, const RunAsked& asked, bool& started)
{
    if (const int refused = CompleteForWatch(settings); refused != 0) {
        return refused;
    }
    if (const int refused = SetFailedFolder(settings); refused != 0) {
        return refused;
    }
    if (const int refused = CheckStart(settings); refused != 0) {
        return refused;
    }
    switch (ClaimDropFolder(settings.Dirname.data())) {
        case FolderClaim::Taken: break;
        case FolderClaim::Watched: return RefusedExitCode;
        case FolderClaim::Busy: return FolderBusyExitCode;
    }
    // Opened once the folder is this tool's, so that it has one writer.
    Journal* journal = nullptr;
    if (const int refused = OpenTheJournal(asked.options, settings.Dirname.data(), journal);
        refused != 0) {
        return refused;
    }
    // Only once the folder is this tool's: a tool refused for a folder that
    // another one watches has not started.
    if (!asked.options.quiet) {
        WriteStampedLine("start", settings.Dirname.data(),
                         FormStartLine(settings, asked.options, asked.argv));
        started = true;
    }
    // After the start line, which the lines of jobs an earlier run left
    // interrupted follow.
    KeepJournal(journal, asked.options.journalKeepDays);
    settings.RecallFailures = journal != nullptr;
    KeepMetrics(settings.Dirname.data(), asked.options.metricsFile);
    const int exitCode = WatchFolder(settings);
    EndMetrics();
    KeepJournal(nullptr, 0);
    CloseJournal(journal);
    return exitCode;
}

// Reads the fields after the options into `settings`: 0, or the exit code
// of a refusal, having said why. The template words stay in argv, which
// lives until the tool has finished.
int ReadFields(int argc, char** argv, const LinuxOptions& options, Settings& settings)
{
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
    return RefuseUncarriedWord(words);
}

// `skorvel status ...`: a query of the queue, never a run; its exit code.
int Status(int argc, char** argv)
{
    const StatusOutcome status =
        RunStatusCommand(argc - 2, argv + 2, static_cast<double>(std::time(nullptr)));
    PrintAndExit(status.err, STDERR_FILENO);
    const int printed = PrintAndExit(status.out);
    return status.exitCode != 0 ? status.exitCode : printed;
}

// The steps of a run; its exit code.
int Run(int argc, char** argv)
{
    TakeNotifySocket();
    Settings settings{};
    SetLinuxDefaults(settings);
    const LinuxOptions options = ReadLinuxOptions(argc - 1, argv + 1, settings);
    // Before any line, a refusal too (as far as the options were read).
    SetLogFormat(options.logFormat);
    switch (options.action) {
        case OptionsAction::Help: return PrintAndExit(HelpText());
        case OptionsAction::Version: return PrintAndExit("skorvel " SKORVEL_VERSION "\n");
        case OptionsAction::Refused: WriteRefusal(options.refusal); return RefusedExitCode;
        case OptionsAction::Run: break;
    }
    if (const int refused = ReadFields(argc, argv, options, settings); refused != 0) {
        return refused;
    }
    InstallQuitSignals();
    LetJobsBeWaitedFor();
    if (options.pollMs != 0) {
        // The user's interval is kept whatever it costs: the tool only says
        // so, where a line of its own may be written.
        ForcePolling(options.pollMs, !options.quiet);
    }
    WriteToolLines(!options.quiet);
    settings.TellHeldLong = !options.quiet;
    bool started = false;
    const int exitCode = CheckAndWatch(settings, RunAsked{options, argv}, started);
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
    // A program named status is still run: `skorvel -- status ...`.
    if (argc > 1 && std::string_view(argv[1]) == "status") {
        return Status(argc, argv);
    }
    const int exitCode = Run(argc, argv);
    // What a reader who stopped reading has not taken must not keep the tool.
    FinishStandardError();
    return exitCode;
}
