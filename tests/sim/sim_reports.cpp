// What the tool reports of its jobs, recorded apart from the platform calls:
// a report is no Windows call, so it costs the scenarios' call logs nothing.
#include <gtest/gtest.h>

#include "job/file_identity.h"
#include "sim_internal.h"

namespace sim {

// Each accessor returns a reference into the one global world, so it sees reports made after the
// call, and Reset empties it.
const std::vector<HeldLongReport>& HeldLongReports()
{
    return detail::W().heldLong;
}

const std::vector<std::string>& JobsStarting()
{
    return detail::W().jobsStarting;
}

const std::vector<DWORD>& StartingAttempts()
{
    return detail::W().startingAttempts;
}

const std::vector<JobRecord>& JobsEnded()
{
    return detail::W().jobsEnded;
}

const std::vector<RecordedSuccess>& RecordedSuccesses()
{
    return detail::W().successes;
}

const std::vector<FinishedReport>& FinishedReports()
{
    return detail::W().finished;
}

// Without this flag, RecordSuccess returns TRUE without calling Enter or Log, so a FailCall rule
// on "RecordSuccess" never fires and no success is kept.
void KeepSuccessRecords()
{
    detail::W().keepsSuccesses = true;
}

namespace {

// The identity that GetFileInformationByHandle gives of the file at `path`
// as it is now; not known where there is none.
FileIdentity IdentityNow(const std::string& path)
{
    // A missing file fails the running test but still yields an identity with known left false.
    const Entry* entry = Find(path);
    EXPECT_NE(entry, nullptr) << path;
    FileIdentity identity{};
    if (entry != nullptr) {
        identity.known = true;
        // Every entry shares one volume; the entry's write and change counters stand in for its
        // last-write and change times.
        identity.volume = VolumeSerial;
        identity.index = entry->index;
        identity.size = entry->size;
        identity.lastWrite = entry->writes;
        identity.changeTime = entry->changes;
    }
    return identity;
}

}  // namespace

void RecordEarlierSuccess(const std::string& path)
{
    // The flag is turned on here so that later RecordSuccess calls also record; this record has
    // call 0 and makes no log entry.
    KeepSuccessRecords();
    detail::W().successes.push_back(
        RecordedSuccess{detail::FullPath(path), IdentityNow(path), false, 0});
}

void RecordEarlierFailure(const std::string& path, const RecalledFailure& failure)
{
    // The failure is stored under the file's identity, not its path, and RecallFailure matches on
    // identity alone.
    detail::W().earlierFailures.emplace_back(IdentityNow(path), failure);
}

}  // namespace sim

void ReportJobStarting(const char* fullPath, const FileIdentity& identity, JobTag& tag)
{
    // The identity is kept by path so that RecordSuccess can attach the state the job started on;
    // a second start on the same path overwrites it.
    sim::detail::W().startingAttempts.push_back(tag.attempt);
    sim::detail::W().startedOn[fullPath] = identity;
    sim::detail::W().jobsStarting.emplace_back(fullPath);
}

void ReportJobStarted(const char*, DWORD) {}

BOOL RecordSuccess(const char* fullPath)
{
    sim::detail::World& world = sim::detail::W();
    // With no records kept, the success counts as stored, and the call is neither counted nor
    // logged.
    if (!world.keepsSuccesses) {
        return TRUE;
    }
    // Enter counts this call and applies FailCall rules; a failure sets the last error and records
    // nothing.
    const DWORD failure = sim::detail::Enter("RecordSuccess");
    if (failure != 0) {
        sim::detail::SetError(failure);
    } else {
        // operator[] inserts a default identity when no start was reported for the path; call is
        // the log size before Log below appends, e.g. 12 logged calls give call 12, the index of
        // this call's own entry.
        world.successes.push_back(
            sim::RecordedSuccess{fullPath, world.startedOn[fullPath], false, world.calls.size()});
    }
    const BOOL recorded = failure == 0 ? TRUE : FALSE;
    // Result reads the last error set above, so logging must come after SetError.
    sim::detail::Log(world.now, sim::detail::Format("RecordSuccess(%s) -> %s",
                                                    sim::detail::Quoted(fullPath).c_str(),
                                                    sim::detail::Result(recorded).c_str()));
    return recorded;
}

BOOL RecallFailure(const FileIdentity& identity, RecalledFailure& failure)
{
    // The earliest recorded failure whose identity matches wins.
    for (const auto& [recorded, remembered] : sim::detail::W().earlierFailures) {
        if (IsUnchangedFile(recorded, identity)) {
            failure = remembered;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL SucceededBefore(const char* fullPath, const FileIdentity& identity)
{
    for (const sim::RecordedSuccess& success : sim::detail::W().successes) {
        // Successes already marked removed never match; path and identity must both agree.
        if (!success.removed && success.fullPath == fullPath &&
            IsUnchangedFile(success.identity, identity)) {
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

// The recorded success on `fullPath` not yet followed by its removal is.
void MarkRemoved(const char* fullPath)
{
    // Every record on the path is marked, not only the latest.
    for (sim::RecordedSuccess& success : sim::detail::W().successes) {
        if (success.fullPath == fullPath) {
            success.removed = true;
        }
    }
}

}  // namespace

void ReportFinished(const char* fullPath, BOOL removed, DWORD error)
{
    // The BOOL is normalised, so any nonzero value counts as removed.
    sim::detail::W().finished.push_back(sim::FinishedReport{fullPath, removed != 0, error});
    if (removed != 0) {
        MarkRemoved(fullPath);
    }
}

void ReportJobEnded(const JobReport& report)
{
    sim::detail::World& world = sim::detail::W();
    world.jobsEnded.push_back(sim::JobRecord{report.fullPath, report.end, report.code, report.fate,
                                             report.succeeded, world.now, report.retryInMs,
                                             report.givenUp});
    // The start identity is dropped, so a later RecordSuccess on this path without a new start
    // gets a default identity.
    world.startedOn.erase(report.fullPath);
    // Only a successful job whose file was deleted removes its success record.
    if (report.succeeded && report.fate == FileFate::Deleted) {
        MarkRemoved(report.fullPath);
    }
}

void ReportWaiting() {}

void ReportHeldLong(const char* fullPath)
{
    // The report is stamped with the virtual time at which it arrives.
    sim::detail::W().heldLong.push_back(sim::HeldLongReport{fullPath, sim::detail::W().now});
}
