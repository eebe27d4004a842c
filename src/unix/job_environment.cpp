/*
 * Builds a job's environment in two steps: the SKORVEL_ variables go into `own`, then `list`
 * collects the tool's variables minus any of that prefix, pointers into `own`'s strings, and a
 * closing null. `list` points into `own`, so `own` must not change while `list` is in use.
 */
#include "unix/job_environment.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view OwnPrefix = "SKORVEL_";

// The part after the last slash, or the whole path when it has none: "/in/a.txt" gives "a.txt".
std::string_view NameOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void MakeJobEnvironment(const JobCommand& command, char* const* inherited,
                        JobEnvironment& environment)
{
    // Both vectors are cleared, so a reused JobEnvironment holds only this command's variables.
    environment.own.clear();
    if (command.file != nullptr) {
        environment.own.push_back(std::string("SKORVEL_FILE=") + command.file);
        environment.own.push_back("SKORVEL_NAME=" + std::string(NameOf(command.file)));
    }
    if (command.folder != nullptr) {
        environment.own.push_back(std::string("SKORVEL_FOLDER=") + command.folder);
    }
    environment.own.push_back("SKORVEL_ATTEMPT=" + std::to_string(command.tag.attempt));
    if (command.tag.recordId != 0) {
        environment.own.push_back("SKORVEL_JOB_ID=" + std::to_string(command.tag.recordId));
    }
    environment.list.clear();
    // A null `inherited` gives no tool variables, only the job's own.
    for (char* const* variable = inherited; variable != nullptr && *variable != nullptr;
         ++variable) {
        if (std::strncmp(*variable, OwnPrefix.data(), OwnPrefix.size()) != 0) {
            environment.list.push_back(*variable);
        }
    }
    // `own` is complete before its pointers are taken, so no later push_back can move the strings
    // they point into.
    for (std::string& variable : environment.own) {
        environment.list.push_back(variable.data());
    }
    // The closing null that execve needs to find the end of the list.
    environment.list.push_back(nullptr);
}
