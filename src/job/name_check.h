#pragma once

#include <span>
#include <string_view>

// Whether a file's name can be handed to `executableName` on a command line
// without being split, merged with other arguments or acted on by a command
// interpreter. Names that cannot are never run. `executableName` is the
// program as it begins the job's command line: in double quotes when it is
// named whole, else as typed. `expansion` is what follows it on that line
// after one blank, and `fromName` marks each of its bytes that came from the
// name (ExpandParams fills both; a byte past its end counts as the name's),
// so the name is judged where it lands.
//
// Never carried, for every program: a double quote, a backslash (it escapes a
// quote that the template may put right after the name) and the control
// characters 0x01 to 0x1F and 0x7F. Windows forbids all of them in names;
// other platforms allow them, and there a name such as `a" "-rf` would add
// arguments.
//
// When the program is a batch file (.bat or .cmd, however Windows would find
// it: trailing dots and blanks dropped, the name ending at a blank), the
// command interpreter reads the line, and what it acts on depends on whether
// the name stands inside double quotes as it counts them:
//
// - Everywhere it expands % (and ! when delayed expansion is on, which a
//   batch file may switch on), so a name holding either never runs.
// - Outside quotes it also acts on & | < > ^, which could run commands of the
//   dropper's choosing. Parentheses are refused there too: a batch file that
//   uses its argument unquoted inside a block (`if exist %1 (...)`) lets
//   `x)else(...` run commands. So are , ; and =: the interpreter cuts a batch
//   file's arguments at them as at a blank, so for "a,b.txt" %1 would be "a",
//   another file, judged in its place; and a batch file that passes on %~1
//   (its argument less the quotes) would have it cut again.
// - Inside quotes the name reaches the batch file as one intact argument, and
//   all of these are plain text. What the batch file then does with it is its
//   author's affair: one that uses %~1 unquoted exposes the name to the
//   interpreter again, as it would any argument from any caller.
//
// A name landing in several places must be quoted in every one. Run by cmd
// itself (`cmd /c ...`) every name holding any of these is refused wherever it
// lands: /c and /k may strip the line's first and last quote, by rules that
// turn on whether a text names a file on disk, so the line alone cannot tell
// where quoting stands.
//
// For run.bat (where "%1" is in the template, cmd sees the name quoted):
//
//   template    name             result
//   "%1"        Report (2).txt   runs
//   %~qf1       Report (2).txt   runs    (the blank makes %~q quote)
//   %~qf1       a,b.txt          refused (no blank, no quotes; unless the
//                                         drop folder holds a blank)
//   %1          a,b.txt          refused
//   "%1"        a,b;x=1&y.txt    runs
//   "%1"        100%.txt         refused (% is expanded inside quotes too)
//   "%1" %~n1   a,b.txt          refused (the second landing is bare)
//   %~p1        a&b.txt          runs    (the name does not land)
//   ^"%1^"      a,b.txt          refused (^" is a plain quote, no quoting)
bool IsNameSafeToRun(const char* executableName, const char* name, std::string_view expansion,
                     std::span<const bool> fromName);
