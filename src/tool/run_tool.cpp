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

int RunTool(LPSTR commandLine, Settings& settings)
{
    if (!ReadSettings(commandLine, settings)) {
        return RefuseWithUsage();
    }
    if (const int refused = CompleteForWatch(settings); refused != 0) {
        return refused;
    }
    return WatchFolder(settings);
}

int CompleteForWatch(Settings& settings)
{
    switch (CompleteSettings(settings)) {
        case Completion::Complete: return 0;
        case Completion::TooLong: return RefuseWithUsage();
        case Completion::Failed:
            ShowSystemError(
                FolderNoticeCaption(settings.Dirname.data(), settings.SearchPattern.data()));
            return WatchLostExitCode;  // as for a folder that cannot be watched
    }
    return RefusedExitCode;
}

// The entry. Only the command-line text is used: the settings are read from it
// once, completed from the platform, and they and the text live until the
// process ends. The Windows command line has no options of its own.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int)
{
    Settings settings{};
    return RunTool(lpCmdLine, settings);
}
