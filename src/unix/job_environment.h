// The environment a job starts with: the tool's own, and variables that say
// which file the job is for, so that a wrapper script needs no template
// tricks to find them.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// The job's variables and the list execve takes; valid as long as it lives.
struct JobEnvironment {
    std::vector<std::string> own;  // "SKORVEL_FILE=..." and the rest
    std::vector<char*> list;       // the tool's variables, then `own`, then null
};

// Makes the environment of the job of `command` from the tool's own
// (`inherited`, null-terminated): every variable of the tool's but those
// named SKORVEL_* (a tool started by a job must not hand its job's on), then
//   SKORVEL_FILE     the full path of the job's file
//   SKORVEL_NAME     its name, the path's last part
//   SKORVEL_FOLDER   the drop folder
//   SKORVEL_ATTEMPT  the runs of a job on this content, this one included
//   SKORVEL_JOB_ID   the job's number in the journal, where there is one
// each where the command has it.
void MakeJobEnvironment(const JobCommand& command, char* const* inherited,
                        JobEnvironment& environment);
