// A job's program and arguments one by one, for a platform that starts jobs
// from such a list (Linux), formed from the template's words without ever
// becoming one line of text.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "startup/settings.h"

// The arguments as NUL-ended texts in one buffer and a null-ended list of
// pointers to them. Room enough for any job whose command line fits 511
// characters. It points into itself: never copied once filled.
struct ArgumentList {
    std::array<char, 2 * TextBufferSize> text{};
    std::array<const char*, TextBufferSize + 1> pointers{};
    std::size_t used = 0;   // bytes of `text` taken
    std::size_t count = 0;  // arguments listed
    std::size_t start = 0;  // where the argument being written began
    bool fits = true;       // false: something was left out; the list must not be used

    void Begin();
    void Put(char c);
    void Put(std::string_view piece);
    void End();
};

// Appends the arguments that the Microsoft C runtime would make of `line`:
// the program up to the first blank or tab (or, opening with a double quote,
// to the next one), then each argument up to a blank or tab outside quotes,
// where 2n backslashes and a quote give n and open or close quotes, 2n+1 give
// n and a literal quote, "" inside quotes gives a quote, and any other
// backslash stands for itself:
//
//   prog a "b c" d            ->  prog | a | b c | d
//   prog a\\"b c" \"d a\\b    ->  prog | a\b c | "d | a\\b
//   prog "a ""b"" c"          ->  prog | a "b" c
//
// A program field that holds a blank and names no file whole is split so, as
// CreateProcessA splits it.
void AppendSplitLine(ArgumentList& list, std::string_view line);

// Whether every name reaches the job from template word `word` as the word
// says, decided from the word alone. A word without a %~ sequence holding q
// is always carried: it is one argument, its expansion. A word with one is
// read as on Windows, where the quotes of %~q keep each piece of a name
// together and the word's own blanks and quotes separate and group its
// arguments; it is carried unless some name could be cut at a blank, run
// into quotes, or give another number of arguments than a name without
// blanks:
//
//   %~qf1 -v   -o%~qp/n1.out   -t "a b" %~qf1   carried
//   %~qf1 %1          refused: %1 is not quoted, a blank would cut it
//   "%~qf1"           refused: the piece stands inside the word's quotes
//   %~qn1%~qx1        refused: the second quote runs into the first
//   a\%~qf1           refused: the backslash would escape the piece's quote
//   %~qx1 x           refused: "" or nothing, by the name
//   %~q f1            refused: the piece's own blank splits it when unquoted
bool IsWordCarried(std::string_view word);

// Appends the arguments that the carried template word `word` gives the job
// on the file: its expansion as one argument, or for a word with %~q the
// arguments its blanks and quotes make, each piece of a name written whole
// where its quotes would stand.
void AppendWordArguments(ArgumentList& list, std::string_view word, const char* fullPath,
                         const char* name, const char* dropFolder);

// Lists the program as every job starts it (the first of ListJobArguments'
// list, and any arguments the program field itself holds), for a check
// before the first job. False when the list cannot hold them.
bool ListJobProgram(const Settings& settings, ArgumentList& list);

// Lists the program and the arguments that the settings' template words give
// the job on the file. The program field stands whole when it names a file
// whole or holds no blank or tab; otherwise it is split as CreateProcessA
// splits it (see AppendSplitLine). False when the list cannot hold them.
bool ListJobArguments(const Settings& settings, const char* fullPath, const char* name,
                      ArgumentList& list);
