// The arguments a job gets where jobs start from a list (Linux): the fields
// taken whole, each template word expanded to its arguments, and a word with
// %~q read as on Windows, or refused at start when some name could not reach
// the job as it says.

#include "job/job_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "job/expand_params.h"
#include "startup/settings.h"
#include "support/windows_split_table.h"

namespace {

using Arguments = std::vector<std::string>;

Arguments Listed(const ArgumentList& list)
{
    Arguments arguments;
    for (std::size_t i = 0; i < list.count; ++i) {
        arguments.emplace_back(list.pointers[i]);
    }
    EXPECT_EQ(list.pointers[list.count], nullptr);
    return arguments;
}

Arguments Split(const std::string& line)
{
    ArgumentList list;
    AppendSplitLine(list, line);
    EXPECT_TRUE(list.fits);
    return Listed(list);
}

// The settings that the Linux entry fills from `given` (the fields, then the
// words), false when refused. A copy of the words, which the settings point
// at, stays with them.
struct Started {
    Settings settings{};
    Arguments arguments;
    std::vector<const char*> words;
};

bool Start(const Arguments& given, Started& started)
{
    started.arguments = given;
    const Arguments& arguments = started.arguments;
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        started.words.push_back(arguments[i].c_str());
    }
    started.words.push_back(nullptr);
    const auto field = [&](std::size_t i) {
        return i < arguments.size() ? arguments[i].c_str() : "";
    };
    return ReadSettingsFromFields(field(0), field(1), field(2), started.words.data(),
                                  started.settings);
}

// What the job gets after its program for the file `name` when skorvel is
// started with `arguments`; nothing when a word is refused at start.
std::optional<Arguments> JobArguments(const Arguments& arguments, const std::string& name)
{
    Started started;
    if (!Start(arguments, started)) {
        ADD_FAILURE() << "settings refused";
        return std::nullopt;
    }
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        if (!IsWordCarried(arguments[i])) {
            return std::nullopt;
        }
    }
    const std::string folder = started.settings.Dirname.data();
    const std::string fullPath = folder + '/' + name;
    ArgumentList list;
    EXPECT_TRUE(ListJobArguments(started.settings, fullPath.c_str(), name.c_str(), list));
    Arguments job = Listed(list);
    job.erase(job.begin());
    return job;
}

// ---- The program field, split as CreateProcessA splits it --------------------

TEST(AppendSplitLine, FollowsTheMicrosoftRuntimeRules)
{
    for (const WindowsSplitCase& c : WindowsSplitTable()) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Split(c.line), c.arguments);
    }
    // An empty line gives one empty program name (Windows would put its own
    // path there, so this row is ours alone).
    EXPECT_EQ(Split(""), Arguments{""});
}

TEST(ListJobArguments, AProgramFieldWithABlankIsSplitUnlessItNamesAFileWhole)
{
    const struct {
        const char* program;
        bool whole;
        Arguments job;
    } cases[] = {
        {"/bin/job /log", false, {"/bin/job", "/log", "/in/a b"}},
        {"/my tools/job", true, {"/my tools/job", "/in/a b"}},
        {"tab\there", false, {"tab", "here", "/in/a b"}},
        {"\"job", false, {"\"job", "/in/a b"}},  // no blank: whatever it holds, it is the name
        {"a\"b", false, {"a\"b", "/in/a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Started started;
        ASSERT_TRUE(Start({c.program, "", "/in", "%1"}, started));
        started.settings.WholeExecutableName = c.whole;
        ArgumentList list;
        ASSERT_TRUE(ListJobArguments(started.settings, "/in/a b", "a b", list));
        EXPECT_EQ(Listed(list), c.job);
    }
}

// ---- The first three fields -------------------------------------------------

TEST(ReadSettingsFromFields, FieldsAreTakenWholeOrRefused)
{
    const std::string longest(TextBufferSize - 1, 'x');
    const struct {
        Arguments fields;
        bool accepted;
        const char* folder;  // as kept: less its trailing separators
    } cases[] = {
        {{}, false, ""},
        {{"job", "1,2,1"}, false, ""},
        {{"", "", "/in"}, false, ""},
        {{"job", "1,2,1", "/in"}, true, "/in"},
        {{"job", "", "/my in"}, true, "/my in"},
        {{"/x/my tools/job", "1, 2, 0", "/in"}, true, "/in"},
        {{"a\"b", "c\\", "/in"}, true, "/in"},
        {{"tab\there", "", "/in"}, true, "/in"},
        // What a text of the fields could not carry, the fields carry.
        {{"job", "", "/in\\"}, true, "/in\\"},
        {{"job", "", "/in\\/"}, true, "/in\\"},
        {{"job", "", "/my drop/"}, true, "/my drop"},
        {{"job", "", "/my \"x\" drop"}, true, "/my \"x\" drop"},
        {{"job", "", "/my drop\\"}, true, "/my drop\\"},
        {{"/my tools\\", "", "/in"}, true, "/in"},
        {{"\"job", "", "/in"}, true, "/in"},
        {{"job", "a \"b\" c", "/in"}, true, "/in"},
        {{"job", "", "/in\"x"}, true, "/in\"x"},
        {{"job", "", "/in\tx"}, true, "/in\tx"},
        // A field is never cut: a shortened name would name something else.
        {{longest, "", "/in"}, true, "/in"},
        {{longest + 'x', "", "/in"}, false, ""},
        {{"job", longest + 'x', "/in"}, false, ""},
        {{"job", "", '/' + longest}, false, ""},  // no room for the search pattern
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.fields));
        Started started;
        EXPECT_EQ(Start(c.fields, started), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(started.settings.ExecutableName.data(), c.fields[0]);
            EXPECT_EQ(started.settings.OptionsText.data(), c.fields[1]);
            EXPECT_STREQ(started.settings.Dirname.data(), c.folder);
        }
    }
}

TEST(ReadSettingsFromFields, AFolderEndingInASlashLosesOnlyThatSlash)
{
    for (const char* folder : {"/my drop/", "/drop/", "/in\\/"}) {
        SCOPED_TRACE(folder);
        const std::string kept = std::string(folder).substr(0, std::string(folder).size() - 1);
        EXPECT_EQ(JobArguments({"job", "", folder, "%~qp1"}, "a b"), Arguments{kept});
    }
}

TEST(ReadSettingsFromFields, ReadsTheNumbersAsTheCommandLineDoes)
{
    Started started;
    ASSERT_TRUE(Start({"job", "-5,5,0", "/in"}, started));
    EXPECT_EQ(started.settings.FailureFrom, 0xFFFFFFFBU);
    EXPECT_EQ(started.settings.FailureTo, 5U);
    Started text;
    ASSERT_TRUE(ReadSettings("job -5,5,0 /in", text.settings));
    EXPECT_EQ(started.settings.PriorityClass, text.settings.PriorityClass);
}

// ---- The template: the words after the folder -------------------------------

TEST(AppendWordArguments, EachTemplateWordReachesTheJobAsWritten)
{
    const struct {
        Arguments words;
        const char* folder;
        const char* name;
        std::optional<Arguments> job;  // nothing: refused at start
    } cases[] = {
        // A placeholder in a word of its own is one argument, blanks or not.
        {{"%1"}, "/drop", "my report.txt", Arguments{"/drop/my report.txt"}},
        {{"%~f1"}, "/drop", "a b", Arguments{"/drop/a b"}},
        {{"%~qf1"}, "/drop", "a b", Arguments{"/drop/a b"}},
        {{"-o", "%~qf1"}, "/drop", "a b", Arguments{"-o", "/drop/a b"}},
        {{"%1"}, "/my drop", "a", Arguments{"/my drop/a"}},
        {{"%~qp1", "%~n1"}, "/my drop", "a b.txt", Arguments{"/my drop", "a b"}},
        {{"%1"}, "/drop", "it's $(x) & y;z*", Arguments{"/drop/it's $(x) & y;z*"}},
        // A word with %~q is written as on Windows: its quotes group the pieces
        // and its blanks separate arguments.
        {{"%~qf1 -v"}, "/drop", "a b", Arguments{"/drop/a b", "-v"}},
        {{"-o %~qf1"}, "/drop", "a b", Arguments{"-o", "/drop/a b"}},
        {{"-o%~qp/n1.out"}, "/drop", "my report.txt", Arguments{"-o/drop/my report.out"}},
        {{"%~qf1 -v"}, "/drop", "ab", Arguments{"/drop/ab", "-v"}},
        {{"-t \"a b\" %~qf1"}, "/drop", "c d", Arguments{"-t", "a b", "/drop/c d"}},
        {{"\\\"%~qf1"}, "/drop", "c d", Arguments{"\"/drop/c d"}},
        {{"-e=%~qx1"}, "/drop", "c d", Arguments{"-e="}},
        {{"%~qp1/x"}, "/in\\", "c d", Arguments{"/in\\/x"}},
        // Any other word is one argument: a shell script stays one argument.
        {{"-c", "wc -c %1"}, "/drop", "a b", Arguments{"-c", "wc -c /drop/a b"}},
        {{"-c", "wc -c \"$1\"", "sh", "%1"},
         "/drop",
         "a b",
         Arguments{"-c", "wc -c \"$1\"", "sh", "/drop/a b"}},
        {{"--name=%~n.x1"}, "/drop", "my report.txt", Arguments{"--name=my report.txt"}},
        {{"\"%1\""}, "/drop", "a b", Arguments{"\"/drop/a b\""}},
        {{"", "a\"b", "my dir\\", "x\\\\\"y"},
         "/drop",
         "a",
         Arguments{"", "a\"b", "my dir\\", "x\\\\\"y"}},
        // A backslash beside a piece is text: no quote follows it here.
        {{"a\\%~x1"}, "/drop", "a", Arguments{"a\\"}},
        {{"%1"}, "/in\\", "a b", Arguments{"/in\\/a b"}},
        // Each word is a template of its own: a % at its end stands for itself,
        // a %~ sequence ends with it at the latest, %% is one %.
        {{"50%", "%~x1"}, "/drop", "a.txt", Arguments{"50%", "txt"}},
        {{"%~n", "-v"}, "/drop", "my report.txt", Arguments{"my report", "-v"}},
        {{"%%1", "%z"}, "/drop", "a", Arguments{"%1", ""}},
        // Words whose pieces could be cut at a blank or run into quotes.
        {{"%~qf1 %1"}, "/drop", "a", std::nullopt},
        {{"\"%~qf1\""}, "/drop", "a", std::nullopt},
        {{"%~qn1%~qx1"}, "/drop", "a", std::nullopt},
        {{"%~qx1 x"}, "/drop", "a", std::nullopt},   // "" or nothing, by the name
        {{"a\\%~qf1"}, "/drop", "a", std::nullopt},  // the backslash escapes the quote, or not
        {{"%~qf1\"x\""}, "/drop", "a", std::nullopt},
        {{"\"\"%~qf1"}, "/drop", "a", std::nullopt},
        {{"%~qf f1"}, "/drop", "a", std::nullopt},
        {{"%~qf1 %~p1"}, "/drop", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words) + " in " + c.folder + " for [" + c.name +
                     "]");
        Arguments arguments{"job", "", c.folder};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(JobArguments(arguments, c.name), c.job);
    }
}

// ---- Random arguments -------------------------------------------------------

std::string RandomText(std::mt19937& random, std::string_view alphabet, std::size_t longest)
{
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    for (char& c : text) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return text;
}

// Fields and literal template words of the characters that mattered to a
// text of them: every set of them is taken as it is, and each literal word
// reaches the job as itself.
TEST(ReadSettingsFromFields, RandomArgumentsReachTheJobAsThemselves)
{
    std::mt19937 random(8);
    std::size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        Arguments arguments;
        for (int field = 0; field < 3; ++field) {
            arguments.push_back(RandomText(random, "ab \"\\\t/,%", 5));
        }
        const int words = std::uniform_int_distribution<int>(0, 3)(random);
        for (int word = 0; word < words; ++word) {
            arguments.push_back(RandomText(random, "ab \"\\\t/,=", 5));
        }
        SCOPED_TRACE(::testing::PrintToString(arguments));
        Started started;
        const bool folderEmpty = arguments[2].empty();
        ASSERT_EQ(Start(arguments, started), !arguments[0].empty() && !folderEmpty);
        if (arguments[0].empty() || folderEmpty) {
            continue;
        }
        ++accepted;
        EXPECT_EQ(started.settings.ExecutableName.data(), arguments[0]);
        EXPECT_EQ(started.settings.OptionsText.data(), arguments[1]);
        std::string folder = arguments[2];
        while (folder.size() > 1 && folder.back() == '/') {  // but a root's
            folder.pop_back();
        }
        EXPECT_EQ(started.settings.Dirname.data(), folder);
        std::optional<Arguments> job = JobArguments(arguments, "n");
        ASSERT_TRUE(job);
        job->erase(job->begin(), job->end() - words);
        EXPECT_EQ(*job, Arguments(arguments.begin() + 3, arguments.end()));
    }
    EXPECT_GT(accepted, 10000U);
}

// ---- The model: how a %~q word reads on Windows ------------------------------
//
// On Windows a word with %~q is expanded into the job's command line and
// split there. It reaches the job as its words say when, for names and
// folders of every shape that matters (blanks or none, an extension or
// none), the split of the expansion gives what the split gives when no path
// holds a blank (the blanks hidden, then put back). The judgement at start
// and the arguments must agree with that model, word by word.

struct Probe {
    std::string folder;
    std::string name;
};

std::vector<Probe> Probes()
{
    std::vector<Probe> probes;
    for (const char* folder : {"/d", "/d d"}) {
        for (const char* name : {"n", "n n", "n.x", "n n.x", "n.x x", "n n.x x"}) {
            probes.push_back({folder, name});
        }
    }
    return probes;
}

std::optional<Arguments> SplitExpansion(const std::string& word, const Probe& probe)
{
    std::array<char, ExpansionBufferSize> expansion{};
    const std::string fullPath = probe.folder + '/' + probe.name;
    if (!ExpandParams(expansion, word.c_str(), fullPath.c_str(), probe.name.c_str(),
                      probe.folder.c_str())) {
        return std::nullopt;
    }
    Arguments arguments = Split("p " + std::string(expansion.data()));
    arguments.erase(arguments.begin());
    return arguments;
}

std::optional<Arguments> Intended(const std::string& word, const Probe& probe)
{
    constexpr char Hidden = '\x01';
    Probe hiding = probe;
    std::replace(hiding.folder.begin(), hiding.folder.end(), ' ', Hidden);
    std::replace(hiding.name.begin(), hiding.name.end(), ' ', Hidden);
    std::optional<Arguments> arguments = SplitExpansion(word, hiding);
    if (arguments) {
        for (std::string& argument : *arguments) {
            std::replace(argument.begin(), argument.end(), Hidden, ' ');
        }
    }
    return arguments;
}

// Whether `word` holds a %~ sequence with q; `plain` tells whether each such
// sequence writes a part of the name and holds no quote or backslash of its
// own.
bool HoldsQuotingSequence(const std::string& word, bool& plain)
{
    bool found = false;
    plain = true;
    for (std::size_t at = word.find('%'); at < word.size() && at + 1 < word.size();
         at = word.find('%', at)) {
        if (word[at + 1] != '~') {
            at += 2;
            continue;
        }
        const std::size_t end = std::min(word.find('1', at + 2), word.size());
        const std::string sequence = word.substr(at + 2, end - (at + 2));
        if (sequence.find_first_of("qQ") != std::string::npos) {
            found = true;
            plain = plain && sequence.find_first_of("fFpPnNxXeE") != std::string::npos &&
                    sequence.find_first_of("\"\\") == std::string::npos;
        }
        at = end;
    }
    return found;
}

// Templates of placeholders and the characters that matter around them: a
// word with %~q is carried exactly when the model says every name reaches
// the job as written, and then gives every name the model's arguments; any
// other word gives its expansion as one argument.
TEST(IsWordCarried, RandomWordsAreJudgedAndSplitAsOnWindows)
{
    const std::string pieces[] = {"%1",   "%~f1",    "%~qf1", "%~n1", "%~x1", "%~qn1", "%~qx1",
                                  "%~p1", "%~qp/n1", "-o",    " ",    "\"",   "\\",    "a",
                                  ".",    "=",       "%%",    "%",    "%~n",  "%~q"};
    std::mt19937 random(6);
    std::size_t carried = 0;
    std::size_t quoting = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string word;
        for (int piece = std::uniform_int_distribution<int>(1, 4)(random); piece > 0; --piece) {
            word += pieces[random() % std::size(pieces)];
        }
        SCOPED_TRACE("[" + word + "]");
        bool plain = true;
        if (!HoldsQuotingSequence(word, plain)) {
            EXPECT_TRUE(IsWordCarried(word));
            continue;
        }
        ++quoting;
        bool asIntended = true;
        for (const Probe& probe : Probes()) {
            asIntended = asIntended && SplitExpansion(word, probe) == Intended(word, probe);
        }
        // A %~q sequence that writes nothing of the name, or holds a quote or
        // a backslash of its own, is refused for its shape alone, though its
        // quotes may happen to read the same as its bare text.
        if (plain) {
            EXPECT_EQ(IsWordCarried(word), asIntended);
        } else if (IsWordCarried(word)) {
            EXPECT_TRUE(asIntended);
        }
        if (!asIntended || !IsWordCarried(word)) {
            continue;
        }
        ++carried;
        for (const Probe& probe : Probes()) {
            SCOPED_TRACE(probe.folder + "/" + probe.name);
            EXPECT_EQ(JobArguments({"job", "", probe.folder, word}, probe.name),
                      SplitExpansion(word, probe));
        }
    }
    EXPECT_GT(quoting, 4000U);
    EXPECT_GT(carried, 1000U);
}

}  // namespace
