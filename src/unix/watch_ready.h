// Says once per run that the watch on the drop folder is set up, so that
// whoever started the tool knows that a file dropped from now on is seen: a
// service manager by READY=1 (see NotifyServiceManager), a script or an
// operator reading the log by a line on standard error:
//
//   2026-03-01T14:05:09+01:00 watching /in
#pragma once

#include <ctime>
#include <string>

// Whether the line is written (the tool's --quiet leaves it out); off until
// the entry turns it on, so that tests calling the layer directly write none.
void WriteWatchingLine(bool write);

// Called the moment the watch on `folder` is set up; acts the first time
// only. With `noticesLandInTree` (standard error is a file in the watched
// tree) the line is left out: written there, it would itself be a change and
// start a pass at once, running the files already there as if the tool had
// been told to scan at start.
void AnnounceWatchSetUp(const char* folder, bool noticesLandInTree);

// The line for `folder`, line feed included; control bytes are escaped.
std::string FormatWatchingLine(const char* folder, std::time_t now);
