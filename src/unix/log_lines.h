// What every line that the Linux tool writes to standard error shares: the
// time it begins with, and the way it goes out (see standard_error.cpp).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// `now` as local time in ISO 8601 with its offset: 2026-03-01T14:05:09+01:00.
std::string LocalTimeStamp(std::time_t now);

// Writes `text` (whole lines) to standard error in one write (more only when
// the system takes part of it), so that it never interleaves with a job's
// own output. Never waits: what the reader has not room for yet waits in a
// backlog, and once that is full the text is dropped whole and counted.
void WriteToStandardError(std::string_view text);
