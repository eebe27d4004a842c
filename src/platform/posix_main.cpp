// The POSIX entry: reads the Linux options, forms the command-line text that
// Windows would hand the tool from the rest, and runs the same entry steps as
// on Windows.

#include <cstdio>
#include <string>

#include "platform/posix_command_line.h"
#include "platform/posix_internal.h"
#include "platform/posix_job_log.h"
#include "platform/posix_log_lines.h"
#include "platform/posix_options.h"
#include "platform/posix_polling.h"
#include "platform/posix_service_notify.h"
#include "platform/posix_start.h"
#include "platform/posix_watch_ready.h"
#include "tool/run_tool.h"

namespace {

constexpr int CannotStartExitCode = 1;

// --help and --version: to standard output, and a failed write (a closed
// pipe, a full disk) is an error, as it is for any GNU tool.
int PrintAndExit(const std::string& text)
{
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : CannotStartExitCode;
}

// The steps of a run; its exit code.
int Run(int argc, char** argv)
{
    TakeNotifySocket();
    const LinuxOptions options = ReadLinuxOptions(argc - 1, argv + 1);
    switch (options.action) {
        case OptionsAction::Help: return PrintAndExit(HelpText());
        case OptionsAction::Version: return PrintAndExit("skorvel " SKORVEL_VERSION "\n");
        case OptionsAction::Refused:
            WriteToStandardError(options.refusal + '\n');
            return RefusedExitCode;
        case OptionsAction::Run: break;
    }
    // The settings point into this text (the template is not copied): it
    // lives until the tool has finished.
    FormedCommandLine commandLine =
        FormCommandLineText(argc - 1 - options.consumed, argv + 1 + options.consumed);
    if (!commandLine.refusal.empty()) {
        // Arguments that the text cannot carry are refused, never run as
        // something else: the usage notice, with the reason below it.
        const std::string notice = std::string(UsageText) + '\n' + commandLine.refusal;
        MessageBoxA(nullptr, notice.c_str(), UsageCaption, MB_OK);
        return RefusedExitCode;
    }
    InstallQuitSignals();
    LetJobsBeWaitedFor();
    if (options.pollMs != 0) {
        ForcePolling(options.pollMs);
    }
    StartChoices choices{};
    choices.ScanAtStart = options.scanAtStart;
    choices.SettleTogether = options.burst;
    if (!options.quiet) {
        choices.Jobs = StandardErrorJobLog();
    }
    WriteWatchingLine(!options.quiet);
    const int exitCode = RunTool(commandLine.text.data(), choices);
    NotifyServiceManager("STOPPING=1");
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
