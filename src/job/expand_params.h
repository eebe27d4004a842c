#pragma once

#include <cstddef>
#include <span>

// The expansion of the template for one file fits 4095 characters and the NUL.
inline constexpr std::size_t ExpansionBufferSize = 4096;

// Writes the template with its placeholders replaced for one file into
// `output`, NUL-ended. Every template is accepted:
//
//   %%            one %                      %1      the full path, never quoted
//   %~seq1        seq letter by letter:      F full path, P drop folder,
//                 N name before its last dot, E and X the part after it,
//                 Q nothing; any other character stands for itself
//   %<other>      nothing (both dropped)     % last  one %
//
// A modifier sequence runs to the first "1" or the template's end. It is put in
// double quotes when it holds a Q and the full path, the folder or the name
// holds a blank; backslashes that end a quoted piece are doubled, so that the
// closing quote stays a closing quote to the job. For "report.txt" in D:\in:
//
//   %~n.x1  ->  report.txt        %~nx1  ->  reporttxt      %~n%1  ->  report%
//
// and for "my report.txt" in the root D:\ :
//
//   %~qp1   ->  "D:\\"             %~qf1  ->  "D:\my report.txt"
//
// Returns true when the whole expansion fitted. On false `output` holds a cut
// text that must never be used as a command line.
bool ExpandParams(std::span<char> output, const char* templateText, const char* fullPath,
                  const char* name, const char* dropFolder);

// The same, and marks in `fromName` each byte of the expansion that was
// written from the file's name, so that a check can judge the name where it
// lands: the name's own bytes at the end of the full path (%1, F) and the
// pieces N, E and X. The drop folder (P), the rest of the full path, the
// template's own text and the quotes of %~q are not the name. `fromName`
// covers the bytes written as far as it reaches (give it the length of
// `output`; empty: nothing is marked). For "a,b.txt" in D:\in, with ^ under
// each byte from the name:
//
//   template        expansion
//   %1              D:\in\a,b.txt
//                         ^^^^^^^
//   %~p\n.x1        D:\in\a,b.txt
//                         ^^^ ^^^
//   "%~n1" -o       "a,b" -o
//                    ^^^
bool ExpandParams(std::span<char> output, std::span<bool> fromName, const char* templateText,
                  const char* fullPath, const char* name, const char* dropFolder);
