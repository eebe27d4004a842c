// Tables of the name patterns of --include and --exclude: the matcher, the
// patterns refused at start, and which names a filter takes.

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "startup/name_filter.h"

namespace {

struct GlobCase {
    std::string_view pattern;
    std::string_view name;
    bool matches;
};

TEST(MatchesGlob, MatchesTheWholeNameAsFnmatchDoes)
{
    const std::vector<GlobCase> cases = {
        {"*.log", "app1.log", true},
        {"*.log", "app1.log.gz", false},  // the whole name, not a part of it
        {"*.log", "app1.LOG", false},     // case counts
        {"*.log", ".log", true},
        {"*.log", "log", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*a*a*a*", "aaaa", true},
        {"*a*a*a*", "aa", false},
        {"**x", "abx", true},
        {"?.txt", "a.txt", true},
        {"?.txt", ".txt", false},
        {"?.txt", "ab.txt", false},
        {"?.txt", "\xc3\xa9.txt", true},    // one character, two bytes
        {"??.txt", "\xc3\xa9.txt", false},  // not two
        {"?.txt", "\xff.txt", true},        // a byte that begins no character is one
        {"\xff*",
         "\xff"
         "a",
         true},
        {"\xff*",
         "\xfe"
         "a",
         false},
        {"[abc].csv", "b.csv", true},
        {"[abc].csv", "d.csv", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "Bx", false},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false},
        {"[^a-c]x", "ax", false},
        {"[]]", "]", true},  // ] first stands for itself
        {"[!]]", "a", true},
        {"[a-]", "-", true},                        // - last stands for itself
        {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},  // a range of characters, not of bytes
        {"[!\xc3\xa9]", "\xc3\xa9", false},
        {"[!a]", "\xc3\xa9", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"[\\]]", "]", true},
        {"*.[ch]", "main.c", true},
        {"*.[ch]", "main.cpp", false},
        {"report-2024-*.pdf", "report-2024-03.pdf", true},
        {"close!", "close!", true},
    };
    for (const GlobCase& c : cases) {
        EXPECT_EQ(MatchesGlob(c.pattern, c.name), c.matches)
            << "pattern [" << c.pattern << "] name [" << c.name << "]";
    }
}

TEST(GlobProblem, RefusesOnlyWhatCannotBeMatchedAsWritten)
{
    for (const std::string_view good :
         {"*.log", "?", "[a-z]*", "[]]", "[!]]", "\\[", "a\\\\", "[[]", "]"}) {
        EXPECT_EQ(GlobProblem(good), nullptr) << good;
    }
    for (const std::string_view bad :
         {"", "[a-z", "*.[ch", "x[", "[!]", "[]", "a\\", "[[:digit:]]"}) {
        EXPECT_NE(GlobProblem(bad), nullptr) << "[" << bad << "]";
    }
}

TEST(TakesName, ExcludeWinsAndNoIncludeTakesEveryName)
{
    NameFilter none{};
    EXPECT_TRUE(TakesName(none, "anything"));

    NameFilter logs{};
    logs.include[logs.includeCount++] = "*.log";
    logs.include[logs.includeCount++] = "*.txt";
    logs.exclude[logs.excludeCount++] = "debug*";
    EXPECT_TRUE(TakesName(logs, "app.log"));
    EXPECT_TRUE(TakesName(logs, "notes.txt"));
    EXPECT_FALSE(TakesName(logs, "app.log.gz"));
    EXPECT_FALSE(TakesName(logs, "debug.log"));  // included, but excluded too

    NameFilter partial{};
    partial.exclude[partial.excludeCount++] = "*.tmp";
    EXPECT_TRUE(TakesName(partial, "a.pdf"));
    EXPECT_FALSE(TakesName(partial, "a.tmp"));
}

}  // namespace
