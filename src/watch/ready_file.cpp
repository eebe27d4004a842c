/*
 * Turns what readiness found for a listed file into its next step: a pass over it, a notice told
 * once per unreadable name, a refusal of a path too long, or a job. A ready file's job starts in a
 * free slot where slots were made, or runs and is waited for where jobs run one at a time. A true
 * answer from either means a quit came, so the pass ends.
 */
#include "watch/ready_file.h"

#include <cstring>

#include "job/earlier_success.h"
#include "job/notice.h"
#include "job/run_job.h"

namespace {

void ShowPathTooLong(const Settings& settings, const char* name)
{
    ShowRefusal(
        settings.Dirname.data(), name,
        "The path of %s in %s would be longer than %u characters, so it is not run.\nThe file "
        "will not be removed.",
        name, settings.Dirname.data(), static_cast<unsigned>(TextBufferSize - 1));
}

void ShowBadName(const Settings& settings, const char* name)
{
    ShowRefusal(
        settings.Dirname.data(), name,
        "The listing of %s gave the name %s, which the system cannot open (a name with "
        "characters outside the system's code page is listed with a ? for each), so it is not "
        "run.\nThe file will not be removed.",
        settings.Dirname.data(), name);
}

}  // namespace

EntryEnd ActOnReadiness(const Settings& settings, const char* fullPath, const char* name,
                        Readiness readiness, const FileIdentity& identity, PassTables& tables)
{
    JudgedFiles& judged = tables.judged;
    switch (readiness) {
        case Readiness::Skip:
        case Readiness::Held:
        case Readiness::Changing: return EntryEnd::Next;
        case Readiness::BadName:
            // tables.badNames lasts from pass to pass, so a name that stays is told of only once.
            if (FirstTimeTold(tables.badNames, name)) {
                ShowBadName(settings, name);
            }
            return EntryEnd::Next;
        case Readiness::Ready: break;
    }
    // The notice's limit is TextBufferSize - 1 characters, so a path of exactly TextBufferSize
    // characters is already refused.
    if (std::strlen(fullPath) >= TextBufferSize) {
        ShowPathTooLong(settings, name);
        KeepUntilChanged(judged, identity);  // its path stays too long: told once
        return EntryEnd::Next;
    }
    if (FinishEarlierSuccess(fullPath, identity, judged)) {
        return EntryEnd::Next;
    }
    // A count of 0 means no slots were made.
    if (tables.slots.count > 0) {
        return RunInASlot(settings, tables.slots, fullPath, name, identity, judged)
                   ? EntryEnd::Quit
                   : EntryEnd::Next;
    }
    return RunJob(settings, fullPath, name, identity, &judged) ? EntryEnd::Quit : EntryEnd::Next;
}
