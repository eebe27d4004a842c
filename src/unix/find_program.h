// Finding a job's program file as every job start does, and as the start
// checks do before the first job.
#pragma once

#include <string>

// Whether `path` is a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

// The program file for a job's first argument, as every job start finds it:
// a name with a slash as it stands (relative to the tool's working folder,
// never the job's, which is the drop folder), a bare name searched on PATH
// for an executable file. Empty, with errno set, when there is none. A name
// with a slash is not checked: execve says why, if it cannot be run.
std::string FindProgram(const std::string& name);
