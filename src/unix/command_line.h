// The two command-line transforms that POSIX needs to meet Windows halfway.
#pragma once

#include <string>
#include <vector>

// Splits a command line into arguments by the rules of the Microsoft C
// runtime (and CommandLineToArgvW), as a Windows program would receive them:
//
//   the program (first argument): up to the first blank or tab; if it begins
//   with a double quote, up to the next double quote, backslashes literal.
//   every other argument: ends at a blank or tab outside quotes;
//     2n backslashes + "    ->  n backslashes, the quote opens or closes
//     2n+1 backslashes + "  ->  n backslashes and a literal "
//     "" inside quotes      ->  a literal ", still inside quotes
//     other backslashes     ->  themselves
//
//   prog a "b c" d            ->  prog | a | b c | d
//   prog "" x                 ->  prog | (empty) | x
//   prog a\\"b c" \"d a\\b    ->  prog | a\b c | "d | a\\b
//   prog "a ""b"" c"          ->  prog | a "b" c
//   "C:\my tools\x" y         ->  C:\my tools\x | y
std::vector<std::string> SplitWindowsCommandLine(const char* commandLine);

// The command-line text that Windows would hand the tool, or why the
// arguments cannot be carried in one.
struct FormedCommandLine {
    std::string text;
    std::string refusal;  // empty when `text` carries every argument
};

// Forms the command-line text from POSIX arguments (without the program's own
// name), joined by single blanks. The first three, the fields, are written so
// that the tool's token reader gives each back as it is: as it stands, or in
// double quotes when it holds a blank, is empty or begins with a quote. The
// token reader keeps every backslash and cannot end a quoted field after one,
// so a field it cannot give back (in quotes: a final backslash or a double
// quote before the end) is refused, and so is a folder holding a double
// quote, a control character or a final backslash, which would reach every
// job's command line in its path. The rest is the template: see
// JoinTemplateWords.
//
//   job  1,2,1  /in  %1             ->  job 1,2,1 /in "%1"
//   job  ""  "/my in"  -x %~qf1     ->  job "" "/my in" -x %~qf1
//   job  ""  "/my in\"  %~qf1      ->  refused
FormedCommandLine FormCommandLineText(int count, const char* const* arguments);
