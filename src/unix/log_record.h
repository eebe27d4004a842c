// The lines of the Linux tool's log as text, before they are written: the
// time that each begins with, and the JSON form of a line for log shippers.
// Nothing here writes or keeps anything; the writer is log_lines.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// `now` as local time in ISO 8601 with its offset: 2026-03-01T14:05:09+01:00.
std::string LocalTimeStamp(std::time_t now);

enum class LogFormat { Text, Json };

// One line of the log in its parts, for the JSON form. `text` is the line's
// own words, unescaped (the JSON form escapes what it must).
struct LogRecord {
    std::string_view event;  // start, watching, job, output, notice, held, stopped, stop, ...
    std::string_view file;   // the file it is about; empty: none
    std::string_view text;
    std::optional<std::uint32_t> exitCode;
    std::optional<double> duration;    // seconds
    std::string_view outcome;          // deleted, kept, moved, gone; empty: none
    std::optional<long long> attempt;  // of a job: 1 for the first run of its file's content
    std::string_view outputTail;       // the end of a failed job's output; empty: none
};

// The record as one JSON object on one line, line feed included:
//
//   {"time":"2026-03-01T14:05:09+01:00","event":"job","file":"/in/a.txt",
//    "exit_code":0,"duration":0.412,"outcome":"deleted","attempt":1,
//    "text":"exit code 0"}
//
// (one line, cut here). Absent parts are left out; "output_tail" comes
// before "text", which is always the last key. A byte of a string that is
// not part of well-formed UTF-8 is written as the text \xNN, as the text form
// writes control bytes.
std::string FormatJsonLine(const LogRecord& record, std::time_t now);

// Appends `text` to `out` as a JSON string, quotes included, escaped as the
// JSON lines escape it: other JSON the tool writes reads the same.
void AppendJsonString(std::string& out, std::string_view text);
