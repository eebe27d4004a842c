#include "watch/settle_together.h"

#include <cstring>

#include "startup/folder_path.h"

namespace {

FileIdentity ReadEntry(const Settings& settings, const EntryName& name)
{
    LongPath fullPath{};
    JoinFolderAndName(fullPath, settings.Dirname.data(), name.data());
    return ReadFileAt(fullPath.data());
}

}  // namespace

bool AddCandidate(Batch& batch, const char* name)
{
    if (batch.count == MostSettledTogether) {
        return false;
    }
    // A listed name always fits: the listing's own buffer is this size.
    EntryName& copy = batch.names[batch.count];
    std::strncpy(copy.data(), name, copy.size() - 1);
    copy.back() = '\0';
    batch.candidates[batch.count++] = {};
    return true;
}

void TakeFirstReadings(const Settings& settings, Batch& batch, const SettledFiles& remembered)
{
    batch.secondDue = false;
    for (std::size_t i = 0; i < batch.count; ++i) {
        Candidate& candidate = batch.candidates[i];
        candidate.first = ReadEntry(settings, batch.names[i]);
        candidate.settled = WasSettledSo(remembered, candidate.first);
        batch.secondDue = batch.secondDue || (candidate.first.known && !candidate.settled);
    }
    if (batch.secondDue && settings.SettleMs > 0) {
        batch.firstReadAt = GetTickCount();
    }
}

void FinishSettling(const Settings& settings, Batch& batch, SettledFiles& remembered,
                    JobsToJudge* jobs)
{
    if (!batch.secondDue) {
        return;  // every file is known to have stood still for longer already
    }
    batch.secondDue = false;
    if (settings.SettleMs == 0) {
        // No quiet period: a file that can be read has settled; the hold
        // test just before its job says whether a writer still has it.
        for (std::size_t i = 0; i < batch.count; ++i) {
            batch.candidates[i].settled = batch.candidates[i].first.known;
        }
        return;
    }
    // Ticks are whole milliseconds, cut down: d ticks apart may be as little
    // as d - 1 ms, so a wait begun after some ticks passed takes one more.
    const DWORD passed = GetTickCount() - batch.firstReadAt;
    bool paused = true;
    if (passed == 0) {
        paused = PauseJudgingJobs(settings.SettleMs, jobs);
    } else if (passed <= settings.SettleMs) {
        paused = PauseJudgingJobs(settings.SettleMs + 1 - passed, jobs);
    }
    if (!paused) {
        return;
    }
    for (std::size_t i = 0; i < batch.count; ++i) {
        Candidate& candidate = batch.candidates[i];
        if (candidate.settled || !candidate.first.known) {
            continue;
        }
        const FileIdentity second = ReadEntry(settings, batch.names[i]);
        candidate.settled = IsUnchangedFile(candidate.first, second);
        if (candidate.settled) {
            RememberSettled(remembered, second);
        }
    }
}

void SettleSideBySide(const Settings& settings, Batch& batch, SettledFiles& remembered)
{
    TakeFirstReadings(settings, batch, remembered);
    FinishSettling(settings, batch, remembered);
}

Readiness ReadyForItsJob(const char* fullPath, const Candidate& candidate, SettledFiles& remembered,
                         FileIdentity& identity, const SettleRules& settling)
{
    // The readings tell nothing of a writer that holds the file open and
    // pauses: the hold test says whether anyone does.
    if (candidate.settled &&
        StillFreeAndUnchanged(fullPath, settling.quietMs, candidate.first, identity)) {
        return Readiness::Ready;
    }
    if (settling.setAside && candidate.first.known && !IsQuitAsked()) {
        if (IsFileFree(fullPath, settling.quietMs) != 0) {
            return Readiness::Changing;
        }
        const DWORD reason = GetLastError();
        if (reason == ERROR_SHARING_VIOLATION || reason == ERROR_LOCK_VIOLATION) {
            return Readiness::Held;
        }
        // Refused for another reason, or gone: the wait tells which at once.
    }
    const Readiness readiness = WaitUntilSettled(fullPath, identity, settling);
    if (readiness == Readiness::Ready) {
        RememberSettled(remembered, identity);
    }
    return readiness;
}
