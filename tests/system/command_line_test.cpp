// The POSIX layer's two command-line transforms, against tables, and the whole
// road of the arguments: joined into the text that the settings are read
// from, the template expanded for a file, the job's command line split as the
// job receives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "job/expand_params.h"
#include "startup/next_token.h"
#include "startup/settings.h"
#include "unix/command_line.h"

namespace {

using Arguments = std::vector<std::string>;

// The text formed from `arguments`; nothing when they are refused (and then
// why, in `refusal`).
std::optional<std::string> Form(const Arguments& arguments, std::string* refusal = nullptr)
{
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    const FormedCommandLine formed =
        FormCommandLineText(static_cast<int>(pointers.size()), pointers.data());
    if (!formed.refusal.empty()) {
        if (refusal != nullptr) {
            *refusal = formed.refusal;
        }
        return std::nullopt;
    }
    return formed.text;
}

// The first three fields as the token reader reads them back from `text`,
// and the rest of the text (the template).
Arguments ReadFields(const std::string& text)
{
    Arguments fields;
    const char* at = text.c_str();
    for (int field = 0; field < 3; ++field) {
        std::array<char, 4096> token{};
        at = NextToken(token, at).next;
        fields.emplace_back(token.data());
    }
    fields.emplace_back(at);
    return fields;
}

// What the job receives after its program, for the file `name`, when skorvel
// is started with `arguments`: the settings read from the formed text, the
// template expanded as for a job, the job's command line split. Nothing when
// the arguments are refused.
std::optional<Arguments> JobArguments(const Arguments& arguments, const std::string& name)
{
    const std::optional<std::string> text = Form(arguments);
    if (!text) {
        return std::nullopt;
    }
    Settings settings{};
    if (!ReadSettings(text->c_str(), settings)) {
        ADD_FAILURE() << "settings refused for [" << *text << "]";
        return std::nullopt;
    }
    const std::string folder = settings.Dirname.data();
    const std::string fullPath = folder + '/' + name;
    std::array<char, ExpansionBufferSize> expansion{};
    EXPECT_TRUE(ExpandParams(expansion, settings.OtherParams, fullPath.c_str(), name.c_str(),
                             folder.c_str()));
    const std::string commandLine =
        std::string(settings.ExecutableName.data()) + ' ' + expansion.data();
    Arguments job = SplitWindowsCommandLine(commandLine.c_str());
    job.erase(job.begin());
    return job;
}

// ---- The first three fields -------------------------------------------------

TEST(FormCommandLineText, FieldsAreReadBackWholeOrRefused)
{
    const struct {
        Arguments arguments;
        std::optional<std::string> text;  // nothing: refused
    } cases[] = {
        {{}, ""},
        {{"job", "1,2,1", "/in", "-x"}, "job 1,2,1 /in -x"},
        {{"job", "", "/my in", "-x"}, "job \"\" \"/my in\" -x"},
        {{"/x/my tools/job", "1, 2, 0", "/in"}, "\"/x/my tools/job\" \"1, 2, 0\" /in"},
        {{"a\"b", "c\\"}, "a\"b c\\"},                     // unquoted fields keep every character
        {{"tab\there", "", "/in"}, "tab\there \"\" /in"},  // only the blank separates fields
        {{"job", "", "/in\\"}, std::nullopt},              // would escape the quote after a %~qp1
        {{"job", "", "/in\\/"}, std::nullopt},             // once the slash is dropped
        {{"job", "", "/my drop/"}, "job \"\" \"/my drop/\""},
        {{"job", "", "/my \\\"x\\\" drop"}, std::nullopt},  // holds a double quote
        // In quotes a final backslash would escape the closing quote and the
        // field would swallow the template.
        {{"job", "", "/my drop\\", "%~qf1"}, std::nullopt},
        {{"/my tools\\", "", "/in"}, std::nullopt},
        {{"\"job", "", "/in"}, std::nullopt},  // an opening quote is never text
        {{"job", "a \"b\" c", "/in"}, std::nullopt},
        {{"job", "", "/in\"x"}, std::nullopt},  // the folder is in every job's path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::string refusal;
        const std::optional<std::string> text = Form(c.arguments, &refusal);
        EXPECT_EQ(text, c.text);
        if (!text) {
            EXPECT_NE(refusal, "");
            continue;
        }
        if (c.arguments.size() >= 3) {
            const Arguments fields = ReadFields(*text);
            EXPECT_EQ(Arguments(fields.begin(), fields.begin() + 3),
                      Arguments(c.arguments.begin(), c.arguments.begin() + 3));
        }
    }
}

TEST(FormCommandLineText, AFolderEndingInASlashLosesOnlyThatSlash)
{
    for (const char* folder : {"/my drop/", "/drop/"}) {
        SCOPED_TRACE(folder);
        const std::optional<std::string> text = Form({"job", "", folder, "%~qp1"});
        ASSERT_TRUE(text);
        Settings settings{};
        ASSERT_TRUE(ReadSettings(text->c_str(), settings));
        EXPECT_EQ(std::string(settings.Dirname.data()) + '/', folder);
        EXPECT_EQ(JobArguments({"job", "", folder, "%~qp1"}, "a b"),
                  Arguments{std::string(folder).substr(0, std::string(folder).size() - 1)});
    }
}

// ---- The template: the words after the folder -------------------------------

TEST(FormCommandLineText, EachTemplateWordReachesTheJobAsWritten)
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
        // Each word is a template of its own: a % at its end stands for itself,
        // a %~ sequence ends with it at the latest, %% is one %.
        {{"50%", "%~x1"}, "/drop", "a.txt", Arguments{"50%", "txt"}},
        {{"%~n", "-v"}, "/drop", "my report.txt", Arguments{"my report", "-v"}},
        {{"%%1", "%z"}, "/drop", "a", Arguments{"%1", ""}},
        // Words whose pieces could be cut at a blank or run into quotes.
        {{"%~qf1 %1"}, "/drop", "a", std::nullopt},
        {{"\"%~qf1\""}, "/drop", "a", std::nullopt},
        {{"%~qn1%~qx1"}, "/drop", "a", std::nullopt},
        {{"%~qx1 x"}, "/drop", "a", std::nullopt},  // "" or nothing, by the name
        {{"a\\%~x1"}, "/drop", "a", std::nullopt},  // the backslash meets the quote, or not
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

// Whether the token reader can give back `field` in some spelling: as it
// stands or in double quotes.
bool CanBeRead(const std::string& field)
{
    for (const std::string& spelling : {field, '"' + field + '"'}) {
        const Arguments fields = ReadFields(spelling + " x y z");
        if (fields[0] == field && !spelling.empty()) {
            return true;
        }
    }
    return false;
}

// Fields and literal template words of the characters that matter to the
// two readers: every accepted set of arguments is read back as itself, and
// a refusal always names a field that no spelling could carry.
TEST(FormCommandLineText, RandomArgumentsAreReadBackAsThemselves)
{
    std::mt19937 random(8);
    std::size_t accepted = 0;
    std::size_t refused = 0;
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
        std::string refusal;
        const std::optional<std::string> text = Form(arguments, &refusal);
        if (!text) {
            ++refused;
            const std::string& folder = arguments[2];
            const bool folderUnfit = folder.find_first_of("\"\t") != std::string::npos ||
                                     folder.ends_with('\\') || folder.ends_with("\\/");
            EXPECT_TRUE(!CanBeRead(arguments[0]) || !CanBeRead(arguments[1]) ||
                        !CanBeRead(arguments[2]) || folderUnfit)
                << refusal;
            continue;
        }
        ++accepted;
        const Arguments fields = ReadFields(*text);
        EXPECT_EQ(Arguments(fields.begin(), fields.begin() + 3),
                  Arguments(arguments.begin(), arguments.begin() + 3));
        std::array<char, ExpansionBufferSize> expansion{};
        ASSERT_TRUE(ExpandParams(expansion, fields[3].c_str(), "/d/n", "n", "/d"));
        Arguments job = SplitWindowsCommandLine(("p" + std::string(expansion.data())).c_str());
        job.erase(job.begin());
        EXPECT_EQ(job, Arguments(arguments.begin() + 3, arguments.end())) << *text;
    }
    EXPECT_GT(accepted, 1000U);
    EXPECT_GT(refused, 100U);
}

// Whether `word` holds a %~ sequence with a q in it.
bool HoldsQuotingSequence(const std::string& word)
{
    for (std::size_t at = word.find('%'); at < word.size() && at + 1 < word.size();
         at = word.find('%', at)) {
        if (word[at + 1] != '~') {
            at += 2;  // %% and the other pairs hold no sequence
            continue;
        }
        const std::size_t end = std::min(word.find('1', at + 2), word.size());
        if (word.substr(at + 2, end - (at + 2)).find_first_of("qQ") != std::string::npos) {
            return true;
        }
        at = end;
    }
    return false;
}

// What a template word is to give the job: the word expanded, as one
// argument; for a word with %~q, the arguments its own blanks and quotes
// make when the pieces hold no blank, with the pieces' blanks then put back.
Arguments ExpectedArguments(const std::string& word, std::string folder, std::string name)
{
    std::array<char, ExpansionBufferSize> expansion{};
    if (!HoldsQuotingSequence(word)) {
        const std::string fullPath = folder + '/' + name;
        EXPECT_TRUE(
            ExpandParams(expansion, word.c_str(), fullPath.c_str(), name.c_str(), folder.c_str()));
        return {expansion.data()};
    }
    constexpr char Hidden = '\x01';
    std::replace(folder.begin(), folder.end(), ' ', Hidden);
    std::replace(name.begin(), name.end(), ' ', Hidden);
    const std::string fullPath = folder + '/' + name;
    EXPECT_TRUE(
        ExpandParams(expansion, word.c_str(), fullPath.c_str(), name.c_str(), folder.c_str()));
    Arguments arguments = SplitWindowsCommandLine(("p " + std::string(expansion.data())).c_str());
    arguments.erase(arguments.begin());
    for (std::string& argument : arguments) {
        std::replace(argument.begin(), argument.end(), Hidden, ' ');
    }
    return arguments;
}

// Templates of placeholders and the characters that matter around them, and
// names of the characters a name may hold: a template accepted at start gives
// every name's pieces to the job as its words say.
TEST(FormCommandLineText, RandomTemplatesCarryEveryNameAsWritten)
{
    const std::string pieces[] = {"%1",   "%~f1",    "%~qf1", "%~n1", "%~x1", "%~qn1", "%~qx1",
                                  "%~p1", "%~qp/n1", "-o",    " ",    "\"",   "\\",    "a",
                                  ".",    "=",       "%%",    "%",    "%~n",  "%~q"};
    const char* const folders[] = {"/d", "/my d", "/d\\x", "/d/", "/ d "};
    std::mt19937 random(6);
    std::size_t accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Arguments arguments{"job", "", folders[random() % std::size(folders)]};
        const int words = std::uniform_int_distribution<int>(1, 3)(random);
        for (int word = 0; word < words; ++word) {
            std::string text;
            for (int piece = std::uniform_int_distribution<int>(1, 4)(random); piece > 0; --piece) {
                text += pieces[random() % std::size(pieces)];
            }
            arguments.push_back(text);
        }
        if (!Form(arguments)) {
            continue;
        }
        ++accepted;
        Settings settings{};
        ASSERT_TRUE(ReadSettings(Form(arguments)->c_str(), settings));
        for (int file = 0; file < 20; ++file) {
            std::string name = RandomText(random, "ab .,&%'$", 6);
            if (name.empty() || name[0] == '.') {
                continue;
            }
            SCOPED_TRACE(::testing::PrintToString(arguments) + " for [" + name + "]");
            Arguments expected;
            for (auto word = arguments.begin() + 3; word != arguments.end(); ++word) {
                const Arguments part = ExpectedArguments(*word, settings.Dirname.data(), name);
                expected.insert(expected.end(), part.begin(), part.end());
            }
            EXPECT_EQ(JobArguments(arguments, name), expected);
        }
    }
    EXPECT_GT(accepted, 500U);
}

}  // namespace
