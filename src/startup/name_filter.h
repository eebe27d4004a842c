// Which names in the drop folder the tool takes: the patterns of the Linux
// --include and --exclude options. A name that is not taken is never waited
// for, run or deleted. The Windows command line has no patterns: it takes
// every name.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Each kind of pattern holds at most this many: the patterns live in the
// settings, which the watch loop reads without allocating.
inline constexpr std::size_t MostNamePatterns = 32;

// The patterns point at the command line's own words, which outlive the
// settings.
struct NameFilter {
    std::array<const char*, MostNamePatterns> include;  // none: every name is taken
    std::size_t includeCount;
    std::array<const char*, MostNamePatterns> exclude;  // a name matched is never taken
    std::size_t excludeCount;
};

// Why `pattern` cannot be matched as written (an empty one, a `[` left open,
// a `\` at the end, a character class such as [:alpha:], which is not read);
// null when it can.
const char* GlobProblem(std::string_view pattern);

// Whether `name` matches the well-formed `pattern` as a whole, as fnmatch
// does without flags: `*` any run of characters, `?` one character, `[...]`
// one of a set (ranges a-z; `!` or `^` first negates; `]` first stands for
// itself), `\` makes the next character stand for itself. Case counts, as in
// the names on Linux. A character is a UTF-8 sequence; a byte that begins
// none stands for itself.
bool MatchesGlob(std::string_view pattern, std::string_view name);

// Whether `name` is taken: it matches an include pattern (or there is none),
// and no exclude pattern.
bool TakesName(const NameFilter& filter, std::string_view name);
