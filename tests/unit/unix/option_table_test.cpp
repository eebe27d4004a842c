// The one table of options against the texts that list them for a user:
// --help, the man page and the README's table of options. An option added
// to the table and not to a page, or left on a page after it went, fails here.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "linux/options.h"

namespace {

std::string ReadSourceFile(const std::string& relative)
{
    std::ifstream in(std::string(SKORVEL_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options as a user types them: "--poll=MS", "--quiet", "--".
std::set<std::string> TableOptions()
{
    std::set<std::string> options;
    for (const OptionRow& row : LinuxOptionTable()) {
        std::string shown(row.name);
        if (!row.value.empty()) {
            shown += "=" + std::string(row.value);
        }
        options.insert(shown);
    }
    return options;
}

// The roff text of a tag line without its escapes and macro:
// ".BI \-\-poll= MS" -> "--poll=MS".
std::string RoffTag(std::string line)
{
    line = line.substr(line.find(' ') + 1);
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
            continue;  // "\-" is a hyphen
        }
        if (line[i] != ' ') {
            plain += line[i];
        }
    }
    return plain;
}

// The tags of the man page's OPTIONS section: the line after each .TP.
std::set<std::string> ManPageOptions(const std::string& page)
{
    std::set<std::string> options;
    std::istringstream lines(page.substr(page.find(".SH OPTIONS")));
    std::string line;
    std::getline(lines, line);
    bool tagNext = false;
    while (std::getline(lines, line) && !line.starts_with(".SH ")) {
        if (tagNext) {
            options.insert(RoffTag(line));
        }
        tagNext = line == ".TP";
    }
    return options;
}

// The first cells of the table under the README's "## Options".
std::set<std::string> ReadmeOptions(const std::string& readme)
{
    std::set<std::string> options;
    std::istringstream lines(readme.substr(readme.find("\n## Options\n") + 1));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.starts_with("#")) {
        if (line.starts_with("| `")) {
            options.insert(line.substr(3, line.find('`', 3) - 3));
        }
    }
    return options;
}

TEST(OptionTable, HelpManPageAndReadmeListTheSameOptions)
{
    const std::set<std::string> table = TableOptions();
    ASSERT_EQ(table.size(), LinuxOptionTable().size()) << "an option is in the table twice";

    const std::string help = HelpText();
    for (const std::string& option : table) {
        EXPECT_NE(help.find("\n  " + option + " "), std::string::npos) << option;
    }
    const std::string page = ReadSourceFile("packaging/skorvel.1");
    ASSERT_NE(page.find(".SH OPTIONS"), std::string::npos);
    EXPECT_EQ(ManPageOptions(page), table) << "packaging/skorvel.1";
    const std::string readme = ReadSourceFile("README.md");
    ASSERT_NE(readme.find("\n## Options\n"), std::string::npos);
    EXPECT_EQ(ReadmeOptions(readme), table) << "README.md";
}

// Each number option says its range in its refusal, as the table gives it.
TEST(OptionTable, NumberOptionsRefuseOutsideTheirRange)
{
    for (const OptionRow& row : LinuxOptionTable()) {
        if (row.number.unit.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(row.name));
        const std::string over =
            std::string(row.name) + "=" + std::to_string(row.number.most + 1ULL);
        const std::string top = std::string(row.name) + "=" + std::to_string(row.number.most);
        for (const auto& [argument, refused] : {std::pair{over, true}, std::pair{top, false}}) {
            Settings settings{};
            const char* words[] = {argument.c_str(), "job"};
            const LinuxOptions options = ReadLinuxOptions(2, words, settings);
            EXPECT_EQ(options.action == OptionsAction::Refused, refused) << argument;
            if (refused) {
                EXPECT_NE(options.refusal.find(" to " + std::to_string(row.number.most)),
                          std::string::npos)
                    << options.refusal;
            }
        }
    }
}

}  // namespace
