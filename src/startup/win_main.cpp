#include "platform/platform.h"
#include "startup/complete_settings.h"
#include "startup/settings.h"
#include "watch/show_system_error.h"
#include "watch/watch_folder.h"

namespace {

constexpr char UsageText[] = "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams";
constexpr char UsageCaption[] = "Skorvel v0.3 Usage:";
constexpr int RefusedExitCode = 2;
constexpr int FolderUnknownExitCode = 1;  // as for a folder that cannot be watched

int RefuseWithUsage()
{
    MessageBoxA(nullptr, UsageText, UsageCaption, MB_OK);
    return RefusedExitCode;
}

}  // namespace

// The entry. Only the command-line text is used: the settings are read from it
// once, completed from the platform, and they and the text live until the
// process ends.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int)
{
    Settings settings{};
    if (!ReadSettings(lpCmdLine, settings)) {
        return RefuseWithUsage();
    }
    switch (CompleteSettings(settings)) {
        case Completion::Complete: break;
        case Completion::TooLong: return RefuseWithUsage();
        case Completion::Failed:
            ShowSystemError(settings.SearchPattern.data());
            return FolderUnknownExitCode;
    }
    return WatchFolder(settings);
}
