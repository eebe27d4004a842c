#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "job/file_identity.h"
#include "job/file_state.h"

// The files that stayed after their job, each in the state it had when its
// job ended, so that a pass does not run one again that has not changed
// since:
// - RunsAgain: its job succeeded, but the file had changed meanwhile (a
//   producer delivered new content, or the job rewrote its input). It is
//   not deleted unread: the new content runs once more, on its own job.
// - Kept: that second job succeeded too, and the file had changed again (a
//   job that rewrites its own input, say). It is not run again in that
//   state: run again, it would change again, for ever.
// - Failed: its job failed. Only where failures back off (Settings): it is not
//   run again in that state before its back-off has passed, 1 s after the
//   first failure, doubling with each further one to at most 10 minutes; its
//   job's own writes into the drop folder would otherwise run it again at once.
// - GivenUp: its job failed as often in a row as the settings allow (Retries),
//   and it stays where it is: not run again until it changes.
// - NotRemoved: its job succeeded, but it could not be deleted. Where such a
//   file runs again (Windows), its notice is told once in this state.
// Kept also holds a file that can never run as it is (its name or command
// line is refused), and, where the settings say so, a successful job's file
// that could not be deleted.
// A fixed ring, allocated once and touched only as far as it is filled; once
// full, the oldest entry gives way. A forgotten file only runs once more.
inline constexpr std::size_t MostJudgedFiles = 4096;
inline constexpr DWORD FirstBackOffMs = 1000;
inline constexpr DWORD LongestBackOffMs = 10 * 60 * 1000;

enum class Judged : std::uint8_t { RunsAgain, Kept, Failed, GivenUp, NotRemoved };

struct JudgedFile {
    FileState state;
    Judged how;
    std::uint32_t failures;  // failures in a row in this state
    DWORD failedAt;          // GetTickCount at the last of them
    DWORD backOffMs;         // not run again in this state before this has passed
};

struct JudgedFiles {
    std::unique_ptr<JudgedFile[]> files =
        std::make_unique_for_overwrite<JudgedFile[]>(MostJudgedFiles);
    std::size_t filled = 0;     // entries in use, from the first
    std::size_t next = 0;       // where the next new file goes: the oldest once full
    bool retryPending = false;  // a failed file's back-off ends at retryAt
    DWORD retryAt = 0;
    bool passStartNoted = false;  // passStartedAt holds the start of the pass under way
    DWORD passStartedAt = 0;
};

// True when the file, found as `now`, must not run: it is still as it was
// kept after a success or given up, or as it failed with its back-off not yet
// over. Where the settings recall failures, a file not held here is looked
// up in the platform's record of jobs, and held from then on.
// Reads the clock only for a failed file.
bool WaitsForAChange(JudgedFiles& judged, const FileIdentity& now, bool recall);

// The failures in a row remembered of the file in exactly the state `now`
// (backing off or given up); 0 for any other.
std::uint32_t FailuresOf(const JudgedFiles& judged, const FileIdentity& now);

// After a successful job on the file `ran`, found changed as `now`: true
// when that job was already the one more run of a file changed during its
// job before, and `now` is remembered as kept (not run again until it
// changes); false when `now` is remembered to run once more.
bool KeepChangedAfterSuccess(JudgedFiles& judged, const FileIdentity& ran, const FileIdentity& now);

// Remembers the file `now` as kept: not run again until it changes. A file
// whose identity could not be read has nothing to be known by: nothing.
void KeepUntilChanged(JudgedFiles& judged, const FileIdentity& now);

// Remembers that the successful job of the known file `now` could not delete
// it; false when that was remembered of it in this very state already, so
// that its notice is not told again.
bool NoteNotRemoved(JudgedFiles& judged, const FileIdentity& now);

// Remembers that the job of the known file `now` failed at `tick`, and
// returns its entry: one more failure in a row when it failed in this very
// state before, else the first.
const JudgedFile& RememberFailure(JudgedFiles& judged, const FileIdentity& now, DWORD tick);

// Marks the failed file `now` (remembered by RememberFailure) as given up:
// not run again until it changes, nor retried by itself.
void GiveUpFailed(JudgedFiles& judged, const FileIdentity& now);

// Forgets whatever was remembered of the file `file` (it was deleted).
void ForgetJudged(JudgedFiles& judged, const FileIdentity& file);

// True when a failed file's back-off has ended, so that a pass is due to run
// it again: a failed file is retried by itself, not only when something in
// the folder changes. Reads the clock only while a retry is pending.
bool RetryDue(const JudgedFiles& judged);

// Before a pass: notes when it starts, while a retry is pending (the clock
// is read only then).
void NotePassStart(JudgedFiles& judged);

// After a pass: the next back-off to end, of the failed files remembered. One
// that ended during the pass may have been passed over before it did, so it
// is due at once.
void ScheduleNextRetry(JudgedFiles& judged);
