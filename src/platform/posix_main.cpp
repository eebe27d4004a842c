// The POSIX entry: forms the command-line text that Windows would hand the
// tool and runs the same entry steps as on Windows.

#include <string>

#include "platform/posix_command_line.h"
#include "platform/posix_handles.h"
#include "platform/posix_start.h"

namespace {

constexpr int CannotStartExitCode = 1;

}  // namespace

namespace {

// The usage notice of the entry steps, with the reason below it.
constexpr char UsageText[] = "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams";
constexpr char UsageCaption[] = "Skorvel v0.3 Usage:";
constexpr int RefusedExitCode = 2;

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenStandardStreams()) {
        return CannotStartExitCode;  // nowhere safe to say so
    }
    // The settings point into this text (the template is not copied): it
    // lives until the tool has finished.
    FormedCommandLine commandLine = FormCommandLineText(argc - 1, argv + 1);
    if (!commandLine.refusal.empty()) {
        // Arguments that the text cannot carry are refused, never run as
        // something else.
        const std::string notice = std::string(UsageText) + '\n' + commandLine.refusal;
        MessageBoxA(nullptr, notice.c_str(), UsageCaption, MB_OK);
        return RefusedExitCode;
    }
    InstallQuitSignals();
    LetJobsBeWaitedFor();
    return WinMain(nullptr, nullptr, commandLine.text.data(), 0);
}
