// The drop folder's queue as the journal and the folder tell it at one
// moment: who watches it, what runs, what waits, what backs off, what failed
// for good and how many jobs succeeded lately. Read only: `skorvel status`
// prints it, and nothing here writes to the journal or the folder, nor opens
// a file in it (a watching tool would see an open as a use of the file).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct RunningEntry {
    std::string file;    // full path
    long long pid = 0;   // 0: not recorded yet (it is written just after the start)
    double started = 0;  // Unix time
};

// A file whose last job failed and that runs again, unchanged, at `retryAt`.
struct BackingOffEntry {
    std::string file;
    double retryAt = 0;  // Unix time
    long long attempts = 0;
};

// A file given up (still in the drop folder, unchanged) or moved into the
// failed folder, with its last job's end.
struct FailedEntry {
    std::string file;
    std::string end;  // "exited", "unknown", "not-started", "not-run"
    std::optional<long long> exitCode;
    std::optional<long long> error;  // where there is no exit code
    long long attempts = 0;
    std::string movedTo;  // empty: it stays in the drop folder
    std::optional<std::string> outputTail;
    double ended = 0;  // Unix time
};

// How many names of waiting files the state keeps, in name order.
inline constexpr std::size_t FirstWaitingKept = 5;

struct QueueState {
    pid_t watching = 0;  // the watching tool's process; 0: none
    std::vector<RunningEntry> running;
    std::size_t waiting = 0;
    std::vector<std::string> firstWaiting;    // names, the first FirstWaitingKept by name
    std::vector<BackingOffEntry> backingOff;  // the next to run first
    std::vector<FailedEntry> failed;          // the latest first
    long long succeededLastHour = 0;
    long long succeededLastDay = 0;
};

// Reads the queue of the drop folder `folder` (absolute, as the tool names
// it) from `journal` (its jobs table, opened read-only or not) and the folder
// itself, as of `now` (Unix time), in one read of the journal. False, with
// `error`, when the journal cannot be read.
//
// A regular file directly in the folder (not a dot-file, not close!) counts
// as: running while the journal has its job running (and a tool watches, or
// its process lives); backing off while its last job failed, is not given up
// and runs again later, and the file is as that job found it; failed when
// its last job gave it up and it is unchanged; neither while its success is
// recorded and its removal still to come; waiting otherwise. A file moved
// into the failed folder is failed while it is still there.
bool ReadQueueState(sqlite3* journal, const std::string& folder, double now, QueueState& state,
                    std::string& error);
