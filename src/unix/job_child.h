// The child's side of a job start: what the started process does between
// vfork and execve to become the job (see job_child.cpp).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/platform.h"

// The nice value of a priority class of CreateProcessA's flags: 19 for
// IDLE_PRIORITY_CLASS, -5 for HIGH_PRIORITY_CLASS, 0 otherwise.
int NiceFor(DWORD creationFlags);

// In the child: makes it the job and executes `program` with `argv` and the
// environment `envp` in `folder` (null: the tool's own), detached or not, at `nice`, with its
// standard output and error into `outputFd` (-1: the tool's). A failed step
// writes its errno to `reportFd` and ends the child; `tool` is the parent,
// whose end ends the job. Only async-signal-safe calls.
[[noreturn]] void BecomeJob(const std::string& program, char* const* argv, char* const* envp,
                            bool detached, int nice, const char* folder, int reportFd, int outputFd,
                            pid_t tool);
