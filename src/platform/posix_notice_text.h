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
