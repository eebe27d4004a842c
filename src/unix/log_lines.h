// Writing the lines of the Linux tool to standard error: in the form chosen
// (text, or one JSON object a line, see log_record.h), each in one write,
// and never waiting for the reader (see log_lines.cpp).
#pragma once

#include <string_view>

#include "unix/log_record.h"

// Writes `text` (whole lines) to standard error in one write (more only when
// the system takes part of it), so that it never interleaves with a job's
// own output. Never waits: what the reader has not room for yet waits in a
// backlog, and once that is full the text is dropped whole and counted.
void WriteToStandardError(std::string_view text);

// As WriteToStandardError, for lines of a job's own output: they take the
// backlog only as far as it keeps room for the tool's own lines, so that a
// job that writes more than the reader takes never crowds out a notice.
void WriteJobOutputToStandardError(std::string_view text);

// The form of every line from here on; Text until set.
void SetLogFormat(LogFormat format);
LogFormat CurrentLogFormat();

// Writes the line in the form chosen: `textForm` (whole lines, as they stand
// in the text form) or the record as JSON.
void WriteLogLine(const LogRecord& record, std::string_view textForm);

// Writes `line`, one line of the text form with its time and line feed; in
// the JSON form its words after the time are the record's text.
void WriteStampedLine(std::string_view event, std::string_view file, std::string_view line);

// The descriptor to poll for POLLOUT while lines wait for standard error's
// reader to make room, or -1 when none wait (poll passes over it). Every wait
// of the layer polls it, and calls FlushStandardError when it has room.
int PendingStandardErrorFd();

// Writes as much of the lines that wait as standard error takes now, never waiting.
void FlushStandardError();

// At the end of the run: waits a second at most for standard error to take
// the lines that wait, then lets them go, so that the tool always ends.
void FinishStandardError();
