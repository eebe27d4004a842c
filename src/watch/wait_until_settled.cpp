#include "watch/wait_until_settled.h"

#include "platform/platform.h"

namespace {

constexpr DWORD PollPauseMs = 500;

// Abandoned: a quit was asked for, so the file is not waited for.
enum class Hold { Free, Vanished, NeverFree, Abandoned };

// Since when the file has been found held, to tell a log once it has been
// held for long.
struct HeldSince {
    bool tell;          // the platform is told (ReportHeldLong)
    JobsToJudge* jobs;  // judged while the file is waited for
    bool seen = false;  // found held at least once
    DWORD since = 0;    // GetTickCount when it was first found held
    bool told = false;
};

void NoteHeld(HeldSince& held, const char* fullPath)
{
    if (!held.tell || held.told) {
        return;  // no clock read where nobody is told
    }
    const DWORD now = GetTickCount();
    if (!held.seen) {
        held.seen = true;
        held.since = now;
    }
    if (now - held.since >= HeldLongMs) {
        held.told = true;
        ReportHeldLong(fullPath);
    }
}

HANDLE OpenFile(const char* fullPath, DWORD access)
{
    return CreateFileA(fullPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Waits until no other process holds the file. While it is held, a probe that
// asks for no access tells whether the file is still there at all. A quit
// asked for ends the wait: the tool is to end after the file at hand, not
// after every held file has been let go.
Hold WaitWhileHeld(const char* fullPath, DWORD quietMs, HeldSince& held)
{
    for (;;) {
        if (IsQuitAsked()) {
            return Hold::Abandoned;
        }
        if (IsFileFree(fullPath, quietMs) != 0) {
            return Hold::Free;
        }
        const DWORD reason = GetLastError();
        const HANDLE probe = OpenFile(fullPath, 0);
        if (probe == INVALID_HANDLE_VALUE) {
            return Hold::Vanished;
        }
        CloseHandle(probe);
        // Only another process's hold goes away by waiting; a test refused
        // for any other reason (no right to rename, say) would be refused for ever.
        if (reason != ERROR_SHARING_VIOLATION && reason != ERROR_LOCK_VIOLATION) {
            return Hold::NeverFree;
        }
        NoteHeld(held, fullPath);
        if (!PauseJudgingJobs(PollPauseMs, held.jobs)) {
            return Hold::Abandoned;
        }
    }
}

// Two readings agree when they show the same file at the same size and times.
// Two failed readings agree too, as two equal sizes would: waiting longer
// could not tell more.
bool ReadingsAgree(const FileIdentity& first, const FileIdentity& second)
{
    return (!first.known && !second.known) || IsUnchangedFile(first, second);
}

// Measures the open file until two readings `quietMs` apart agree; the last
// one into `settled`. Each cycle compares two fresh readings; a reading is
// never carried into the next cycle. The size alone would not do: a writer
// that fills a preallocated file, or rewrites it in place, changes only its
// times. With no quiet period one reading is all. A quit asked for ends the
// wait with whatever the last reading was: the hold test after it refuses
// the file then.
void WaitUntilStill(HANDLE file, DWORD quietMs, JobsToJudge* jobs, FileIdentity& settled)
{
    if (quietMs == 0) {
        settled = ReadFileIdentity(file);
        return;
    }
    for (;;) {
        const FileIdentity first = ReadFileIdentity(file);
        const bool paused = PauseJudgingJobs(quietMs, jobs);
        settled = ReadFileIdentity(file);
        if (!paused || ReadingsAgree(first, settled)) {
            return;
        }
    }
}

}  // namespace

bool StillFreeAndUnchanged(const char* fullPath, DWORD quietMs, const FileIdentity& settled,
                           FileIdentity& identity)
{
    // Once a quit is asked for, no file is run: the wait from the start then
    // abandons it.
    if (IsQuitAsked() || IsFileFree(fullPath, quietMs) == 0) {
        return false;
    }
    const HANDLE file = OpenFile(fullPath, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        return false;  // gone meanwhile: the wait from the start tells
    }
    identity = ReadFileIdentity(file);
    CloseHandle(file);
    // A file whose readings failed cannot be compared; its job may run, but
    // it will not be deleted, as its identity is not known. The change time
    // is left out here: the hold test may rename the file onto itself (it
    // does on Windows), which a file system may count as a change of the
    // file. The readings before it compared it, and so does the check before
    // the file is deleted.
    FileIdentity sameChange = identity;
    sameChange.changeTime = settled.changeTime;
    return !settled.known || !identity.known || IsUnchangedFile(settled, sameChange);
}

SettleRules SettlingOf(const Settings& settings, JobsToJudge* jobs)
{
    return SettleRules{settings.SettleMs, settings.TellHeldLong, settings.SettleTogether, jobs};
}

Readiness WaitUntilSettled(const char* fullPath, FileIdentity& identity,
                           const SettleRules& settling)
{
    HeldSince held{settling.tellHeldLong, settling.jobs};
    for (;;) {
        // A vanished file still gets the open below: if it is back by then, it is measured.
        const Hold hold = WaitWhileHeld(fullPath, settling.quietMs, held);
        if (hold == Hold::NeverFree || hold == Hold::Abandoned) {
            return Readiness::Skip;
        }
        const HANDLE file = OpenFile(fullPath, GENERIC_READ);
        if (file == INVALID_HANDLE_VALUE) {
            return GetLastError() == ERROR_INVALID_NAME ? Readiness::BadName : Readiness::Skip;
        }
        FileIdentity settled;
        WaitUntilStill(file, settling.quietMs, settling.jobs, settled);
        CloseHandle(file);
        // The hold test once more, just before the job: a writer may have
        // opened the file after the first one and rewrite it at the same size.
        // Held or changed, the file is waited for again from the start.
        if (StillFreeAndUnchanged(fullPath, settling.quietMs, settled, identity)) {
            return Readiness::Ready;
        }
    }
}
