/*
 * Two flags shared by these calls decide the announcement: WriteWatchingLine must set the line
 * wanted before the watch is set up, and only the first AnnounceWatchSetUp writes and notifies.
 */
#include "unix/watch_ready.h"

#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/service_notify.h"

namespace {

bool lineWanted = false;
bool announced = false;

}  // namespace

void WriteWatchingLine(bool write)
{
    lineWanted = write;
}

void AnnounceWatchSetUp(const char* folder, bool noticesLandInTree)
{
    if (announced) {
        return;
    }
    announced = true;
    if (lineWanted && !noticesLandInTree) {
        WriteToStandardError(FormatWatchingLine(folder, std::time(nullptr)));
    }
    // READY=1 is sent even when the line is left out.
    NotifyServiceManager("READY=1");
}

std::string FormatWatchingLine(const char* folder, std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += " watching ";
    line += EscapeNoticeCaption(folder);
    line += '\n';
    return line;
}
