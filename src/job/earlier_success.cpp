#include "job/earlier_success.h"

#include "job/file_identity.h"

bool FinishEarlierSuccess(const char* fullPath, const FileIdentity& identity, JudgedFiles& judged)
{
    if (!identity.known || SucceededBefore(fullPath, identity) == 0) {
        return false;
    }
    if (DeleteFileA(fullPath) != 0) {
        ForgetJudged(judged, identity);
        ReportFinished(fullPath, TRUE, 0);
        return true;
    }
    // Refused again: told once, and tried again once the file changes or the
    // tool starts anew, never in every pass.
    const DWORD error = GetLastError();
    if (!NamesNothing(error)) {
        KeepUntilChanged(judged, identity);
    }
    ReportFinished(fullPath, FALSE, error);
    return true;
}
