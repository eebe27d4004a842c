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
#include "platform/posix_command_line.h"
#include "startup/next_token.h"
#include "startup/settings.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(SplitWindowsCommandLine, FollowsTheMicrosoftRuntimeRules)
{
    const struct {
        const char* line;
        Arguments expected;
    } cases[] = {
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
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitWindowsCommandLine(c.line), c.expected);
    }
}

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

// Fields of the characters that matter to the token reader: every accepted
// set of fields is read back as itself, and a refusal always names a field
// that no spelling could carry.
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
    }
    EXPECT_GT(accepted, 1000U);
    EXPECT_GT(refused, 100U);
}

}  // namespace
