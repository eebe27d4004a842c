// Starting a job on Windows: its command line, detached at its priority, and
// once more without DETACHED_PROCESS where that is refused.
#include "platform/platform.h"

namespace {

BOOL Launch(const JobCommand& command, DWORD creationFlags, PROCESS_INFORMATION& process)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEONFEEDBACK;
    return CreateProcessA(nullptr, command.commandLine, nullptr, nullptr, FALSE, creationFlags,
                          nullptr, command.folder, &startup, &process);
}

}  // namespace

BOOL StartJob(const JobCommand& command, PROCESS_INFORMATION& process)
{
    if (Launch(command, command.priorityClass | DETACHED_PROCESS, process) != 0) {
        return TRUE;
    }
    return Launch(command, command.priorityClass, process);
}
