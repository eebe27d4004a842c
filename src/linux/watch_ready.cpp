#include "linux/watch_ready.h"

#include "linux/job_lines.h"
#include "unix/internal.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/service_notify.h"

// When standard error is a file in the watched tree the line is left out:
// written there, it would itself be a change and start a pass at once,
// running the files already there as if the tool had been told to scan at
// start. The warning before the watch said where notices go.
void AnnounceWatch(const char* folder)
{
    if (ToolLinesWanted() && NoticesFileInTree(folder).empty()) {
        WriteStampedLine("watching", folder, FormatWatchingLine(folder, std::time(nullptr)));
    }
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
