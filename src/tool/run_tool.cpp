#include "tool/run_tool.h"

#include "platform/platform.h"
#include "startup/complete_settings.h"
#include "startup/settings.h"
#include "watch/show_system_error.h"
#include "watch/watch_folder.h"

namespace {

int RefuseWithUsage()
{
    MessageBoxA(nullptr, UsageText, UsageCaption, MB_OK);
    return RefusedExitCode;
}

}  // namespace

int RunTool(LPSTR commandLine, const StartChoices& choices)
{
    Settings settings{};
    if (!ReadSettings(commandLine, settings)) {
        return RefuseWithUsage();
    }
    return RunToolWith(settings, choices);
}

int RunToolWith(Settings& settings, const StartChoices& choices)
{
    settings.ScanAtStart = choices.scanAtStart;
    settings.SettleTogether = choices.settleTogether;
    settings.BackOffFailures = choices.backOffFailures;
    settings.Jobs = choices.jobs;
    settings.Names = choices.names;
    settings.JobTimeoutSeconds = choices.jobTimeoutSeconds;
    settings.JobOutputLines = choices.jobOutputLines;
    settings.SettleMs = choices.settleMs;
    settings.MostJobs = choices.mostJobs;
    settings.SayWhenMarkerStays = choices.sayWhenMarkerStays;
    settings.KeepUndeletable = choices.keepUndeletable;
    switch (CompleteSettings(settings)) {
        case Completion::Complete: break;
        case Completion::TooLong: return RefuseWithUsage();
        case Completion::Failed:
            ShowSystemError(
                FolderNoticeCaption(settings.Dirname.data(), settings.SearchPattern.data()));
            return WatchLostExitCode;  // as for a folder that cannot be watched
    }
    if (choices.checkStart != nullptr) {
        if (const int refused = choices.checkStart(settings); refused != 0) {
            return refused;
        }
    }
    if (choices.claimFolder != nullptr) {
        if (const int refused = choices.claimFolder(settings.Dirname.data()); refused != 0) {
            return refused;
        }
    }
    return WatchFolder(settings);
}

// The entry. Only the command-line text is used: the settings are read from it
// once, completed from the platform, and they and the text live until the
// process ends. The Windows command line has no options of its own.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int)
{
    return RunTool(lpCmdLine, StartChoices{});
}
