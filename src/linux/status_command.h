// `skorvel status [--json | --failed] [--journal=PATH] Dirname`: the drop
// folder's queue, read from its journal and the folder, while a tool watches
// it or not. It only reads: the journal is opened read-only and never made,
// and no file of the folder is opened.
#pragma once

#include <string>

// What the command prints, and its exit status.
struct StatusOutcome {
    int exitCode = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error: one line, where it refuses or fails
};

// The exit status of a usage error, a journal that is missing or is none.
inline constexpr int StatusRefusedExitCode = 2;
// The exit status when the journal or the folder cannot be read.
inline constexpr int StatusFailedExitCode = 1;

// Runs the command on `arguments` (those after "status"), as of `now` (Unix
// time).
StatusOutcome RunStatusCommand(int count, const char* const* arguments, double now);
