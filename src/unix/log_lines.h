// What every line that the Linux tool writes to standard error shares: the
// time it begins with, the form it takes (text, or one JSON object a line
// for log shippers), and the way it goes out (see standard_error.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// `now` as local time in ISO 8601 with its offset: 2026-03-01T14:05:09+01:00.
std::string LocalTimeStamp(std::time_t now);

// Writes `text` (whole lines) to standard error in one write (more only when
// the system takes part of it), so that it never interleaves with a job's
// own output. Never waits: what the reader has not room for yet waits in a
// backlog, and once that is full the text is dropped whole and counted.
void WriteToStandardError(std::string_view text);

// As WriteToStandardError, for lines of a job's own output: they take the
// backlog only as far as it keeps room for the tool's own lines, so that a
// job that writes more than the reader takes never crowds out a notice.
void WriteJobOutputToStandardError(std::string_view text);

enum class LogFormat { Text, Json };

// The form of every line from here on; Text until set.
void SetLogFormat(LogFormat format);
LogFormat CurrentLogFormat();

// One line of the log in its parts, for the JSON form. `text` is the line's
// own words, unescaped (the JSON form escapes what it must).
struct LogRecord {
    std::string_view event;  // start, watching, job, output, notice, held, stopped, stop, ...
    std::string_view file;   // the file it is about; empty: none
    std::string_view text;
    std::optional<std::uint32_t> exitCode;
    std::optional<double> duration;  // seconds
    std::string_view outcome;        // deleted, kept, moved, gone; empty: none
};

// The record as one JSON object on one line, line feed included:
//
//   {"time":"2026-03-01T14:05:09+01:00","event":"job","file":"/in/a.txt",
//    "exit_code":0,"duration":0.412,"outcome":"deleted","text":"exit code 0"}
//
// (one line, cut here). Absent parts are left out. A byte of a string that is
// not part of well-formed UTF-8 is written as the text \xNN, as the text form
// writes control bytes.
std::string FormatJsonLine(const LogRecord& record, std::time_t now);

// Writes the line in the form chosen: `textForm` (whole lines, as they stand
// in the text form) or the record as JSON.
void WriteLogLine(const LogRecord& record, std::string_view textForm);

// Writes `line`, one line of the text form with its time and line feed; in
// the JSON form its words after the time are the record's text.
void WriteStampedLine(std::string_view event, std::string_view file, std::string_view line);
