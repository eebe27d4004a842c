#pragma once

#include "job/file_identity.h"
#include "startup/settings.h"
#include "watch/pause.h"

// BadName: the platform refuses the name itself, as Windows does for a name
// that the listing could only give with a `?` for a character outside the
// system's code page. Such a file can never be run; the caller says so.
// Held and Changing: the file is not ready yet (another process holds it, or
// it has not stood still) and was not waited for, so that a later pass looks
// at it again; only a pass that sets such files aside is answered so.
enum class Readiness { Ready, Skip, BadName, Held, Changing };

// Holds the caller until no other process holds the file at `fullPath` and
// its size and times have stayed the same over 500 ms, then tests once more
// that no one holds it and it is unchanged, and answers Ready; held or
// changed by then, it waits again from the start. Answers Skip, without a
// notice, for a file that is gone, a folder, a file the tool may not read, or
// one whose hold test is refused (waiting could never end then); and once a
// quit is asked for (IsQuitAsked), for any file. Polls every 500 ms with no
// time-out while the file is held or still written. On Ready,
// `identity` is the file as it was last measured, so that only the file that
// the job ran on is ever deleted.
struct SettleRules {
    // The quiet period: two readings this far apart must agree; 0: one
    // reading, and the hold test before and after it, are all.
    std::uint32_t quietMs = DefaultSettleMs;
    // Where true, the platform is told once when the file has been held for
    // HeldLongMs (ReportHeldLong), so that a log can say what the tool waits for.
    bool tellHeldLong = false;
    // Where true, a file of a side-by-side batch that is not ready at once is
    // answered Held or Changing instead of waited for, so that the files
    // behind it run meanwhile (see ReadyForItsJob).
    bool setAside = false;
    // Where given, the jobs that run in slots meanwhile: each pause judges
    // one that ends as it ends.
    JobsToJudge* jobs = nullptr;
};

// The settling that `settings` ask for.
SettleRules SettlingOf(const Settings& settings, JobsToJudge* jobs = nullptr);

Readiness WaitUntilSettled(const char* fullPath, FileIdentity& identity,
                           const SettleRules& settling = {});

// The last look before a job: true when no other process holds the file at
// `fullPath` and it is still as `settled` shows it (or `settled` could not be
// read), and no quit is asked for. `identity` is then the file as it is now.
// `quietMs` is the quiet period, for the hold test (IsFileFree).
bool StillFreeAndUnchanged(const char* fullPath, DWORD quietMs, const FileIdentity& settled,
                           FileIdentity& identity);
