// The POSIX entry: forms the command-line text that Windows would hand the
// tool and runs the same entry steps as on Windows.

#include <string>

#include "platform/posix_command_line.h"
#include "platform/posix_handles.h"
#include "platform/posix_start.h"

namespace {

constexpr int CannotStartExitCode = 1;

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenStandardStreams()) {
        return CannotStartExitCode;  // nowhere safe to say so
    }
    // The settings point into this text (the template is not copied): it
    // lives until the tool has finished.
    std::string commandLine = FormCommandLineText(argc - 1, argv + 1);
    InstallQuitSignals();
    LetJobsBeWaitedFor();
    return WinMain(nullptr, nullptr, commandLine.data(), 0);
}
