// How the Microsoft C runtime (and CommandLineToArgvW) split a command line
// into arguments, as a table: the Linux layer's splitter follows it, and the
// Wine tests hold it against Windows' own splitting.
#pragma once

#include <string>
#include <vector>

struct WindowsSplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

inline const std::vector<WindowsSplitCase>& WindowsSplitTable()
{
    static const std::vector<WindowsSplitCase> table = {
        {"prog", {"prog"}},
        {"prog ", {"prog"}},
        {"prog a \"b c\" d", {"prog", "a", "b c", "d"}},
        {"prog  \t a\tb", {"prog", "a", "b"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog a\\\\\"b c\" \\\"d a\\\\b", {"prog", "a\\b c", "\"d", "a\\\\b"}},
        {"prog \"a \"\"b\"\" c\"", {"prog", "a \"b\" c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"unterminated arg", {"prog", "unterminated arg"}},
        {"prog \\\\\\\\\"x\"", {"prog", "\\\\x"}},
        {"prog \\\\\\\"x", {"prog", "\\\"x"}},
        {"prog it's $(x) & y;z*", {"prog", "it's", "$(x)", "&", "y;z*"}},
        {"\"/my tools/job\" y", {"/my tools/job", "y"}},
        {"\"C:\\a\\\" y", {"C:\\a\\", "y"}},
        {"/usr/bin/job  \"/in/my report.txt\"", {"/usr/bin/job", "/in/my report.txt"}},
        {"job ", {"job"}},
    };
    return table;
}
