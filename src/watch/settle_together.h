#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "job/file_identity.h"
#include "platform/platform.h"
#include "startup/settings.h"
#include "watch/settled_files.h"
#include "watch/wait_until_settled.h"

// Up to this many entries of a listing are settled side by side; a longer
// listing is taken in batches of this many, in its order. The watch loop
// keeps two batches, the one whose jobs run and the next, whose first
// readings are taken before the first one's wait.
inline constexpr std::size_t MostSettledTogether = 512;

struct Candidate {
    FileIdentity first;    // the reading taken as the batch began
    bool settled = false;  // its readings agreed, or it was remembered so
    bool aside = false;    // it was not ready at its turn, and was passed for now
};

using EntryName = std::array<char, MAX_PATH>;

// The entries of one batch, in listing order. Allocated once; the names,
// the bulk of it, are touched only as far as a batch fills them.
struct Batch {
    std::unique_ptr<EntryName[]> names =
        std::make_unique_for_overwrite<EntryName[]>(MostSettledTogether);
    std::unique_ptr<Candidate[]> candidates = std::make_unique<Candidate[]>(MostSettledTogether);
    std::size_t count = 0;
    bool secondDue = false;  // a candidate that could be read is neither settled nor remembered
    DWORD firstReadAt = 0;   // GetTickCount once the first readings were taken, if one is due
};

// Adds the entry `name` to the batch; false when the batch is full.
bool AddCandidate(Batch& batch, const char* name);

// Takes the first reading (identity, size, last write) of every candidate at
// once; a candidate remembered settled in that very state has settled.
void TakeFirstReadings(const Settings& settings, Batch& batch, const SettledFiles& remembered);

// Takes a second reading of the candidates not settled yet, once the quiet
// period has passed since the first readings (at once if it has already, as
// for a batch read while the batch before it ran): one whose two readings
// agree has settled and is remembered so. A file that cannot be read is not
// settled. With no quiet period, a file that could be read has settled.
// Jobs that run in slots meanwhile (`jobs`, if any) are judged as they end;
// a quit asked for ends the wait, and no file of the batch has settled.
void FinishSettling(const Settings& settings, Batch& batch, SettledFiles& remembered,
                    JobsToJudge* jobs = nullptr);

// Both, one after the other: the batch's wait is a whole quiet period.
void SettleSideBySide(const Settings& settings, Batch& batch, SettledFiles& remembered);

// Just before the candidate's job: Ready when no other process holds it and
// it still is as it settled. Otherwise, where `settling` sets files aside,
// Held when another process holds it and Changing when it has not stood
// still (or changed since), without a wait: a later pass looks again. A file
// whose hold test is refused for good, or that is gone or cannot be read,
// and every file where nothing is set aside, goes through the whole wait of
// WaitUntilSettled, and is remembered when it settles there. `identity` as
// WaitUntilSettled gives it.
Readiness ReadyForItsJob(const char* fullPath, const Candidate& candidate, SettledFiles& remembered,
                         FileIdentity& identity, const SettleRules& settling = {});
