// The template on POSIX: the arguments after the folder, joined into the
// template text that every job's command line is expanded from.
#pragma once

#include <span>
#include <string>

// Appends the template formed from `words` to `text`, each word after one
// blank, so that each word reaches every job as the user wrote it. Each word
// is read as a template of its own (a % at its end stands for itself, a %~
// sequence ends with the word at the latest) and then written in one of two
// ways:
//
//   - a word holding a %~ sequence with q is written as it stands: the
//     sequences' own quotes group the pieces of a name, as on Windows, and
//     its blanks separate arguments;
//   - any other word is one argument, its expansion: it is put in double
//     quotes when it holds a placeholder, a blank or a tab, or is empty; a
//     double quote in it is written \" and backslashes before a quote are
//     doubled, by the rules that split the job's command line.
//
//   word (one argument)   text              job gets, for "a b" in /in
//   %~qf1 -v              %~qf1 -v          /in/a b | -v
//   -o  %~qf1             -o %~qf1          -o | /in/a b
//   %1                    "%1"              /in/a b
//   wc -c "$1"            "wc -c \"$1\""    wc -c "$1"
//   50%                   50%%              50%
//
// Returns false, with why in `refusal`, when some name could reach a job
// otherwise: a piece cut at a blank, run into a quote, or giving another
// number of arguments than a name without blanks (`%~qf1 %1`, `"%~qf1"`,
// `%~qn1%~qx1`). Names and folders hold no double quote, no control
// character and no final backslash; what the split of a command line makes
// of such names depends only on where the blanks are and whether the
// extension is empty, so the words are tried on names of every such shape.
bool JoinTemplateWords(std::span<const char* const> words, std::string& text, std::string& refusal);
