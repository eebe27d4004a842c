#pragma once

// The simulator's own state and helpers, shared by its source files only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim_world.h"

namespace sim::detail {

enum class Kind { Change, Find, File, Process, Thread, Text };

struct Handle {
    Kind kind;
    std::string name;  // e.g. file#3, as the log shows it
    bool open = true;
    std::string path;       // the file or folder it refers to
    std::size_t index = 0;  // into World::listings or World::processes
};

struct Listing {
    std::vector<std::string> names;  // taken when it was opened
    std::size_t next = 0;
};

struct Process {
    Program program;
    bool ended = false;
    std::size_t launch = 0;  // into World::launches
};

struct FailRule {
    std::string operation;
    std::size_t nth;
    DWORD error;
    Fail mode;
};

struct Notification {
    bool subtree = false;
    bool signalled = false;
    bool topChanged = false;        // one of the watched folder's own entries, or itself
    bool changedOnlyBelow = false;  // what the last re-arm found
};

struct World {
    Millis now = 0;
    std::string currentFolder = R"(C:\tool)";
    Millis timeLimit = 10 * 60 * 1000;
    std::multimap<Millis, std::function<void()>> events;
    std::deque<Entry> entries;  // in listing order; references stay valid as it grows
    Faults faults;
    std::map<std::string, Program> programs;
    std::vector<Launch> launches;
    std::vector<Process> processes;
    std::vector<Listing> listings;
    std::deque<UINT> queue;
    std::vector<Notice> notices;
    std::vector<Notice> noticesTried;
    std::vector<HeldLongReport> heldLong;
    std::vector<std::string> jobsStarting;
    std::vector<DWORD> startingAttempts;  // the attempt each of them was told
    std::vector<JobRecord> jobsEnded;
    std::map<std::string, FileIdentity> startedOn;  // the running jobs' files, by path
    bool keepsSuccesses = false;
    std::vector<RecordedSuccess> successes;
    std::vector<FinishedReport> finished;
    std::vector<std::pair<FileIdentity, RecalledFailure>> earlierFailures;
    std::vector<Call> calls;
    std::vector<Deletion> deletions;
    std::map<std::string, std::size_t, std::less<>> callCounts;
    std::vector<FailRule> failRules;
    bool failingByRequest = false;                            // the call under way was made to fail
    std::map<std::uintptr_t, Handle> handles;                 // by value, texts by address
    std::map<std::uintptr_t, std::unique_ptr<char[]>> texts;  // FormatMessageA's allocations
    std::map<std::string, Notification> notifications;        // by change handle name
    unsigned serial = 0;
    DWORD fileIndex = 0;  // the index of the last file or folder added
    DWORD lastError = 0;
    bool lastListingFailed = false;  // FindClose(INVALID_HANDLE_VALUE) is then expected
};

World& W();

// printf into a std::string.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...);
std::string Quoted(const char* text);  // "text", or NULL

// The first thing every operation does: counts the call and answers the
// last error it is to fail with, by FailCall's request, or 0 to go on.
[[nodiscard]] DWORD Enter(std::string_view operation);

// Appends to the call log; `at` is when the call began. Ends the call that
// Enter began.
void Log(Millis at, const std::string& text);

HANDLE Open(Kind kind, const std::string& path, std::size_t index = 0);
// The live handle of `kind`, or nullptr after failing the test.
Handle* Lookup(HANDLE handle, Kind kind, const char* operation);
// Closes a handle of `kind`; fails the test when it is unknown, of another
// kind, or already closed.
bool Close(HANDLE handle, Kind kind, const char* operation);
std::string NameOf(HANDLE handle);

// Moves virtual time on to `until`, running the events due on the way, and
// returns early, true, as soon as `done` holds. Throws Stuck past the limit.
bool WaitFor(Millis until, const std::function<bool()>& done);

void SetError(DWORD code);

// The result of a BOOL operation as the log shows it: 1, or 0 and the error.
std::string Result(BOOL result);

// `path` completed as GetFullPathNameA does, from the current folder.
std::string FullPath(const std::string& path);

// A change of the filter at `path`: signals every notification above it.
void Changed(const std::string& path);

// The timed waits of WaitForSingleObject, by the kind of handle waited on.
DWORD WaitOnChange(const Handle& change, DWORD milliseconds);
DWORD WaitOnProcess(const Handle& process, DWORD milliseconds);

}  // namespace sim::detail
