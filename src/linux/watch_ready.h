// AnnounceWatch on POSIX: says, once the watch on the drop folder is set up,
// that it is, so that whoever started the tool knows that a file dropped from
// now on is seen: a service manager by READY=1 (see NotifyServiceManager), a
// script or an operator reading the log by a line on standard error:
//
//   2026-03-01T14:05:09+01:00 watching /in
#pragma once

#include <ctime>
#include <string>

// The line for `folder`, line feed included; control bytes are escaped.
std::string FormatWatchingLine(const char* folder, std::time_t now);
