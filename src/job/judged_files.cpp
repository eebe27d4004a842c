#include "job/judged_files.h"

#include <algorithm>

namespace {

// The slot that holds `file` (in whatever state), or `judged.filled`.
std::size_t SlotOf(const JudgedFiles& judged, const FileIdentity& file)
{
    std::size_t slot = 0;
    while (slot < judged.filled && !IsStateOf(judged.files[slot].state, file)) {
        ++slot;
    }
    return slot;
}

// The slot for `file`: its own, or a new one (the oldest once the ring is full).
std::size_t SlotFor(JudgedFiles& judged, const FileIdentity& file)
{
    std::size_t slot = SlotOf(judged, file);
    if (slot == judged.filled) {
        slot = judged.next;
        judged.next = (judged.next + 1) % MostJudgedFiles;
        judged.filled = std::min(judged.filled + 1, MostJudgedFiles);
    }
    return slot;
}

// Whether `tick` lies before `due`, across the tick count's wrap.
bool Before(DWORD tick, DWORD due)
{
    return static_cast<std::int32_t>(tick - due) < 0;
}

void NoteRetry(JudgedFiles& judged, DWORD due)
{
    if (!judged.retryPending || Before(due, judged.retryAt)) {
        judged.retryPending = true;
        judged.retryAt = due;
    }
}

// A failure of `now` that the platform remembers, held here from now on
// (its back-off then ends a pass as any other's does); `judged.filled` when
// there is none.
std::size_t Recall(JudgedFiles& judged, const FileIdentity& now)
{
    RecalledFailure failure{};
    if (!now.known || RecallFailure(now, failure) == 0 || failure.failures == 0) {
        return judged.filled;
    }
    const DWORD failedAt = GetTickCount() - failure.sinceMs;
    const std::size_t slot = SlotFor(judged, now);
    judged.files[slot] = {StateOf(now), failure.givenUp != 0 ? Judged::GivenUp : Judged::Failed,
                          failure.failures, failedAt, failure.backOffMs};
    if (failure.givenUp == 0 && failure.sinceMs < failure.backOffMs) {
        NoteRetry(judged, failedAt + failure.backOffMs);
    }
    return slot;
}

}  // namespace

std::uint32_t FailuresOf(const JudgedFiles& judged, const FileIdentity& now)
{
    const std::size_t slot = SlotOf(judged, now);
    if (slot == judged.filled || !IsStillInState(judged.files[slot].state, now)) {
        return 0;
    }
    const JudgedFile& file = judged.files[slot];
    return file.how == Judged::Failed || file.how == Judged::GivenUp ? file.failures : 0;
}

bool WaitsForAChange(JudgedFiles& judged, const FileIdentity& now, bool recall)
{
    std::size_t slot = SlotOf(judged, now);
    if (slot == judged.filled && recall) {
        slot = Recall(judged, now);
    }
    if (slot == judged.filled || !IsStillInState(judged.files[slot].state, now)) {
        return false;
    }
    const JudgedFile& file = judged.files[slot];
    switch (file.how) {
        case Judged::RunsAgain:
        case Judged::NotRemoved: return false;
        case Judged::Kept:
        case Judged::GivenUp: return true;
        case Judged::Failed: break;
    }
    // Unsigned: the difference is right across the tick count's wrap.
    return GetTickCount() - file.failedAt < file.backOffMs;
}

bool KeepChangedAfterSuccess(JudgedFiles& judged, const FileIdentity& ran, const FileIdentity& now)
{
    // The file itself, whatever its state: the one more run went on the
    // content found then, which its producer may have gone on writing.
    const std::size_t slot = SlotOf(judged, ran);
    const bool ranAgain = slot < judged.filled && judged.files[slot].how == Judged::RunsAgain;
    if (slot < judged.filled && !IsSameFile(ran, now)) {
        ForgetJudged(judged, ran);  // another file took the name: forget the one that went
    }
    if (now.known) {
        const Judged how = ranAgain ? Judged::Kept : Judged::RunsAgain;
        judged.files[SlotFor(judged, now)] = {StateOf(now), how, 0, 0, 0};
    }
    return ranAgain;
}

void KeepUntilChanged(JudgedFiles& judged, const FileIdentity& now)
{
    if (now.known) {
        judged.files[SlotFor(judged, now)] = {StateOf(now), Judged::Kept, 0, 0, 0};
    }
}

bool NoteNotRemoved(JudgedFiles& judged, const FileIdentity& now)
{
    const std::size_t slot = SlotOf(judged, now);
    const bool told = slot < judged.filled && judged.files[slot].how == Judged::NotRemoved &&
                      IsStillInState(judged.files[slot].state, now);
    judged.files[SlotFor(judged, now)] = {StateOf(now), Judged::NotRemoved, 0, 0, 0};
    return !told;
}

const JudgedFile& RememberFailure(JudgedFiles& judged, const FileIdentity& now, DWORD tick)
{
    const std::size_t slot = SlotFor(judged, now);
    JudgedFile& file = judged.files[slot];
    const bool again = file.how == Judged::Failed && IsStillInState(file.state, now);
    if (!again) {
        file = {StateOf(now), Judged::Failed, 1, tick, FirstBackOffMs};
    } else {
        ++file.failures;
        file.failedAt = tick;
        file.backOffMs = std::min(file.backOffMs * 2, LongestBackOffMs);
    }
    NoteRetry(judged, tick + file.backOffMs);
    return file;
}

void GiveUpFailed(JudgedFiles& judged, const FileIdentity& now)
{
    const std::size_t slot = SlotOf(judged, now);
    if (slot < judged.filled) {
        judged.files[slot].how = Judged::GivenUp;
    }
}

void ForgetJudged(JudgedFiles& judged, const FileIdentity& file)
{
    const std::size_t slot = SlotOf(judged, file);
    if (slot < judged.filled) {
        judged.files[slot].state.index = ~std::uint64_t{0};  // matches no file
        judged.files[slot].state.volume = 0;
        judged.files[slot].how = Judged::Kept;  // and is never retried
    }
}

bool RetryDue(const JudgedFiles& judged)
{
    return judged.retryPending && !Before(GetTickCount(), judged.retryAt);
}

void NotePassStart(JudgedFiles& judged)
{
    judged.passStartNoted = judged.retryPending;
    if (judged.passStartNoted) {
        judged.passStartedAt = GetTickCount();
    }
}

void ScheduleNextRetry(JudgedFiles& judged)
{
    const bool startNoted = judged.passStartNoted;
    judged.passStartNoted = false;
    if (!judged.retryPending) {
        return;
    }
    judged.retryPending = false;
    // Without a retry pending at the start, every back-off still running
    // began during the pass, and ends after it.
    const DWORD since = startNoted ? judged.passStartedAt : GetTickCount();
    for (std::size_t slot = 0; slot < judged.filled; ++slot) {
        const JudgedFile& file = judged.files[slot];
        const DWORD due = file.failedAt + file.backOffMs;
        if (file.how == Judged::Failed && Before(since, due)) {
            NoteRetry(judged, due);
        }
    }
}
