#include "watch/listing_retry.h"

#include <algorithm>

#include "job/notice.h"
#include "job/system_error_text.h"
#include "watch/pass_steps.h"

namespace {

// A listing that cannot be read (for another reason than having no entries:
// an empty drive root lists nothing) leaves every entry unexamined, the stop
// marker included. A network share may be out of reach for a moment, so the
// listing is tried again, after a pause that doubles from one idle slice up
// to a few seconds, until it works. Once the failures have lasted about a
// second, one notice says so; only a folder that is gone ends the tool, as
// every pass's look at the folder itself finds.
constexpr unsigned FirstRetrySlices = 1;
constexpr unsigned MostRetrySlices = 4000 / IdleWaitMs;
constexpr unsigned UnlistedSlicesBeforeNotice = 1000 / IdleWaitMs;

}  // namespace

void NoteUnlisted(const Settings& settings, ListingRetry& retry, DWORD error)
{
    retry.pauseSlices = retry.pauseSlices == 0 ? FirstRetrySlices
                                               : std::min(retry.pauseSlices * 2, MostRetrySlices);
    retry.slicesLeft = retry.pauseSlices;
    if (retry.noticeShown || retry.slicesWaited < UnlistedSlicesBeforeNotice) {
        return;
    }
    retry.noticeShown = true;
    ReasonText reason{};
    SystemErrorText(error, reason);
    ShowNotice(nullptr, nullptr, FolderCaption(settings), MB_ICONINFORMATION,
               "The drop folder %s cannot be listed: %s.\nThe tool tries again every few "
               "seconds and goes on once it can.",
               settings.Dirname.data(), reason.data());
}

bool RetryPauseOver(HANDLE notification, ListingRetry& retry)
{
    if (WaitForSingleObject(notification, IdleWaitMs) != WAIT_TIMEOUT) {
        Sleep(IdleWaitMs);
    }
    ++retry.slicesWaited;
    return --retry.slicesLeft == 0;
}
