// The text of a notice as it is written to standard error on POSIX.
//
// A notice may carry a file's name, and a name may hold any byte but the
// slash: an escape sequence that clears the terminal or moves the cursor, a
// carriage return that overwrites a line, a line feed that starts a line of
// its own, one that reads as a caption ("Error!") and so seems to be a notice
// of its own. Every such byte is written as \xNN instead, so that what a
// name shows is the name, on the line where the notice put it.
//
// The line feeds that the notice formats put between their lines are kept.
// They look like a name's own, so they are told apart by where they stand:
// within a name of the listing, a line feed is the name's and is escaped.
//
//   caption                     ->  the same, every control byte escaped
//   "a\x1b[2Jb"                 ->  a\x1b[2Jb
//   "one\ntwo", no name         ->  one, line feed, two (kept)
//   "x/a\nError!\nb is bad\nThe file stays.", name "a\nError!\nb"
//                               ->  x/a\x0aError!\x0ab is bad, line feed, The file stays.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Every control byte (below 0x20, and 0x7F) of `caption` as \xNN: a caption
// is one line.
std::string EscapeNoticeCaption(std::string_view caption);

// Every control byte of `text` as \xNN, except the line feeds that stand
// outside each occurrence of `name` (the listing entry the notice is about,
// or empty). A start of `name` that ends the text counts too (a text cut
// short within the name).
std::string EscapeNoticeText(std::string_view text, std::string_view name);

// The notice as it stands on standard error, line feed included: a first
// line that a log reader takes in at a glance (the local time as the job
// lines give it, the caption, the first line of the text), then each further
// line of the text below it, indented by NoticeIndent. Every line is the
// tool's: one that does not begin with the indent begins with the time.
// Both texts are escaped as above; `name` is as for EscapeNoticeText. No
// line ends in a blank: the blanks that the formats leave before a line feed
// are left out, and a name's own blank there is written \x20; an empty line
// of the text (no parameters) is left out too.
//
//   "Error!", "Call to /bin/job with parameters \n/in/a.txt\nreturned error code 3 (0x3)."
//   ->  2026-03-01T14:05:09+01:00 Error! Call to /bin/job with parameters
//           /in/a.txt
//           returned error code 3 (0x3).
//   "Error!", "Call to /bin/job with parameters \n/in/b \nreturned ...", name "b "
//   ->  2026-03-01T14:05:09+01:00 Error! Call to /bin/job with parameters
//           /in/b\x20
//           returned ...
//   "/in", "No such file or directory"
//   ->  2026-03-01T14:05:09+01:00 /in No such file or directory
std::string FormatNotice(std::string_view caption, std::string_view text, std::string_view name,
                         std::time_t now);

// What begins every line of a notice but its first.
inline constexpr std::string_view NoticeIndent = "    ";
