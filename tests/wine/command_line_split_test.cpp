// The splitting table that the Linux layer follows, held against Windows' own
// splitting: CommandLineToArgvW and the argv that the C runtime gives a
// program started with the very line, both as Wine's SHELL32 and MSVCRT give
// them. The Linux splitter agrees with both, row for row, but for two rows
// where the two disagree with each other or with today's Microsoft runtime,
// each written down below with what Wine gives, so that a change shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drop_folder_run.h"
#include "support/windows_split_table.h"

namespace {

using Arguments = std::vector<std::string>;

struct Splits {
    Arguments shell32;
    Arguments runtime;
};

Arguments ReadArguments(std::istream& in, const std::string& source)
{
    std::string word;
    std::size_t count = 0;
    in >> word >> count;
    in.get();
    EXPECT_EQ(word, source);
    Arguments arguments;
    for (std::size_t i = 0; i < count && in; ++i) {
        std::size_t length = 0;
        in >> length;
        in.get();  // the colon
        std::string argument(length, '\0');
        in.read(argument.data(), static_cast<std::streamsize>(length));
        in.get();  // the line feed
        arguments.push_back(argument);
    }
    return arguments;
}

// Where Wine's splitting differs from the table, and what it gives instead.
struct KnownDifference {
    const char* line;
    const char* source;
    Arguments wine;
    const char* why;
};

const KnownDifference KnownDifferences[] = {
    {"prog \"a \"\"b\"\" c\"",
     "CommandLineToArgvW",
     {"prog", "a \"b", "c"},
     "CommandLineToArgvW keeps the rule of the runtimes before 2008: a doubled quote inside "
     "quotes is one quote and ends the quoting. The C runtime, whose argv a job gets, follows "
     "the table."},
    {"\"C:\\a\\\" y",
     "the C runtime's argv",
     {"C:\\a\" y"},
     "Wine's MSVCRT reads the program's name by the rules of the other arguments (a quote after "
     "a backslash is kept); Microsoft's runtimes and CommandLineToArgvW end it at the next "
     "quote, as the table does. Only the name differs: no job sees its own name this way."},
};

const KnownDifference* KnownFor(const std::string& line, const std::string& source)
{
    for (const KnownDifference& known : KnownDifferences) {
        if (line == known.line && source == known.source) {
            return &known;
        }
    }
    return nullptr;
}

void ExpectAgrees(const WindowsSplitCase& c, const Arguments& wine, const std::string& source)
{
    if (const KnownDifference* known = KnownFor(c.line, source)) {
        EXPECT_EQ(wine, known->wine) << source << ": " << known->why;
    } else {
        EXPECT_EQ(wine, c.arguments) << source;
    }
}

using WindowsSplit = DropFolderRun;

TEST_F(WindowsSplit, TheLinuxSplitterAgreesWithWindowsRowForRow)
{
    const std::filesystem::path lines = root_ / "lines.txt";
    const std::filesystem::path splits = root_ / "splits.txt";
    {
        std::ofstream out(lines, std::ios::binary);
        for (const WindowsSplitCase& c : WindowsSplitTable()) {
            out << c.line << '\n';
        }
    }
    ASSERT_EQ(wine::Run(wine::Helper("split_lines"),
                        {wine::WindowsPath(lines), wine::WindowsPath(splits)}),
              0);
    std::ifstream in(splits, std::ios::binary);
    for (const WindowsSplitCase& c : WindowsSplitTable()) {
        SCOPED_TRACE(c.line);
        std::string word;
        int index = 0;
        in >> word >> index;
        in.get();
        ASSERT_EQ(word, "line");
        const Arguments shell32 = ReadArguments(in, "shell32");
        const Arguments runtime = ReadArguments(in, "runtime");
        ExpectAgrees(c, shell32, "CommandLineToArgvW");
        ExpectAgrees(c, runtime, "the C runtime's argv");
    }
}

}  // namespace
