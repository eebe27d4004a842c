/*
 * Tests that ExpandParams turns a job template into argument text for one file. Expand builds a
 * backslash-separated full path from a folder and a name and expands into a buffer of
 * ExpansionBufferSize; the table and single-case helpers compare the result text and whether it
 * fit. Further tests put a guard byte past a shortened span to check overflow reporting, and check
 * the optional span of marks that records which output bytes came from the name.
 */
#include "job/expand_params.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The buffer's text up to its first NUL, and ExpandParams' report of whether the expansion fit.
struct Expanded {
    std::string text;
    bool fits;
};

Expanded Expand(const std::string& templateText, const std::string& folder, const std::string& name)
{
    // A root keeps its separator, and its files' paths hold just that one.
    const std::string fullPath = folder.ends_with('\\') ? folder + name : folder + "\\" + name;
    // Value-initialized, so the buffer starts as all NULs.
    std::array<char, ExpansionBufferSize> output{};
    const bool fits =
        ExpandParams(output, templateText.c_str(), fullPath.c_str(), name.c_str(), folder.c_str());
    // The text is read up to the first NUL that ExpandParams left in the buffer.
    return {output.data(), fits};
}

// One template across several names in one folder.
struct NamesRow {
    std::string templateText;
    std::vector<std::string> expansions;  // one per name, in the order of the table's names
};

// Each row must hold exactly one expansion per name, since expansions are indexed by the name's
// position in `names`.
void CheckNamesTable(const std::string& folder, const std::vector<std::string>& names,
                     const std::vector<NamesRow>& rows)
{
    for (const NamesRow& row : rows) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE("template [" + row.templateText + "] name [" + names[i] + "] in [" +
                         folder + "]");
            const Expanded result = Expand(row.templateText, folder, names[i]);
            EXPECT_EQ(result.text, row.expansions[i]);
            // Every table case is short, so each one must also be reported as fitting.
            EXPECT_TRUE(result.fits);
        }
    }
}

TEST(ExpandParams, FolderWithoutBlank)
{
    // "%~nx1" on "report.txt" gives "reporttxt" because no dot joins the pieces; only a literal
    // dot, as in "%~n.x1", puts one back, and it stays even when the extension is empty
    // ("README.").
    CheckNamesTable("D:\\in", {"report.txt", "my report.txt", "README", "archive.tar.gz"},
                    {
                        {"%1",
                         {"D:\\in\\report.txt", "D:\\in\\my report.txt", "D:\\in\\README",
                          "D:\\in\\archive.tar.gz"}},
                        {"%~qf1",
                         {"D:\\in\\report.txt", "\"D:\\in\\my report.txt\"", "D:\\in\\README",
                          "D:\\in\\archive.tar.gz"}},
                        {"%~p1", {"D:\\in", "D:\\in", "D:\\in", "D:\\in"}},
                        {"%~n1", {"report", "my report", "README", "archive.tar"}},
                        {"%~x1", {"txt", "txt", "", "gz"}},
                        {"%~e1", {"txt", "txt", "", "gz"}},
                        {"%~nx1", {"reporttxt", "my reporttxt", "README", "archive.targz"}},
                        {"%~n.x1", {"report.txt", "my report.txt", "README.", "archive.tar.gz"}},
                        {"%~qn1", {"report", "\"my report\"", "README", "archive.tar"}},
                        {"%~qx1", {"txt", "\"txt\"", "", "gz"}},
                        {"%~q1", {"", "\"\"", "", ""}},
                        {"%~p\\n.bak1",
                         {"D:\\in\\report.bak", "D:\\in\\my report.bak", "D:\\in\\README.bak",
                          "D:\\in\\archive.tar.bak"}},
                    });
}

TEST(ExpandParams, FolderWithBlankQuotesEveryName)
{
    // Quoting depends on the whole path holding a blank, not the piece: "%~qn1" on README is
    // quoted here but not in "D:\in". In the first table, "%~qx1" quotes "txt" for "my
    // report.txt".
    CheckNamesTable("D:\\drop box", {"report.txt", "README"},
                    {
                        {"%1", {"D:\\drop box\\report.txt", "D:\\drop box\\README"}},
                        {"%~qf1", {"\"D:\\drop box\\report.txt\"", "\"D:\\drop box\\README\""}},
                        {"%~qn1", {"\"report\"", "\"README\""}},
                        {"%~qx1", {"\"txt\"", "\"\""}},
                        {"%~q1", {"\"\"", "\"\""}},
                        {"%~n1", {"report", "README"}},
                    });
}

// A drive's root keeps its separator. Quoted, a piece that ends in
// backslashes has them doubled before the closing quote: the job's runtime
// reads 2n backslashes and a quote as n backslashes and a closing quote, while
// "D:\" would be read as D:" and whatever follows.
TEST(ExpandParams, PieceEndingInBackslashesStaysOneQuotedArgument)
{
    // For "my report.txt" in "D:\", "%~qp1" gives a quote, D:, two backslashes and a closing
    // quote, because the piece ends in one backslash.
    CheckNamesTable("D:\\", {"report.txt", "my report.txt"},
                    {
                        {"%1", {"D:\\report.txt", "D:\\my report.txt"}},
                        {"%~qf1", {"D:\\report.txt", "\"D:\\my report.txt\""}},
                        {"%~p1", {"D:\\", "D:\\"}},
                        {"%~qp1", {"D:\\", "\"D:\\\\\""}},
                        {"%~qp1 x", {"D:\\ x", "\"D:\\\\\" x"}},
                        {"%~qpn1", {"D:\\report", "\"D:\\my report\""}},
                    });
    // A literal backslash at the end of the quoted sequence is doubled too: one becomes two, two
    // become four, and a name after it ("%~qp\n1") leaves the inner backslash single.
    CheckNamesTable("D:\\in", {"report.txt", "my report.txt"},
                    {
                        {"%~qp\\1", {"D:\\in\\", "\"D:\\in\\\\\""}},
                        {"%~qp\\\\1", {"D:\\in\\\\", "\"D:\\in\\\\\\\\\""}},
                        {"%~qp\\n1", {"D:\\in\\report", "\"D:\\in\\my report\""}},
                    });
}

struct SingleCase {
    std::string templateText;
    std::string expansion;
};

// Every case uses the folder "D:\in"; only the text is compared, not whether it fit.
void CheckSingles(const std::string& name, const std::vector<SingleCase>& cases)
{
    for (const SingleCase& row : cases) {
        SCOPED_TRACE("template [" + row.templateText + "] name [" + name + "]");
        EXPECT_EQ(Expand(row.templateText, "D:\\in", name).text, row.expansion);
    }
}

TEST(ExpandParams, SingleTemplatesForAPlainName)
{
    // Between ~ and 1, x and e each give the extension and other characters stay literal. So
    // "%~n.txt1" gives "report" + ".t" + "txt" + "t", and "%~dp1" gives a literal d before the
    // folder. A template ending without the 1 ("x%~n") still expands. A lone % before a blank is
    // dropped ("50off"), while a trailing % stays ("100%").
    CheckSingles("report.txt", {
                                   {"", ""},
                                   {"100%", "100%"},
                                   {"%%", "%"},
                                   {"%%1", "%1"},
                                   {"%%~n1", "%~n1"},
                                   {"%2", ""},
                                   {"50% off", "50off"},
                                   {"%~1", ""},
                                   {"%~11", "1"},
                                   {"%~QF1", "D:\\in\\report.txt"},
                                   {"%~ff1", "D:\\in\\report.txtD:\\in\\report.txt"},
                                   {"%~dp1", "dD:\\in"},
                                   {"%~pn1", "D:\\inreport"},
                                   {"%~p\\n1", "D:\\in\\report"},
                                   {"%~n.txt1", "report.ttxtt"},
                                   {"%~n.exe1", "report.txttxttxt"},
                                   {"%~2n1", "2report"},
                                   {"%~%%1", "%%"},
                                   {"%~n%1", "report%"},
                                   {"%~qabc1", "abc"},
                                   {"x%~n", "xreport"},
                                   {"%~", ""},
                                   {" %~qf1", " D:\\in\\report.txt"},
                                   {"a\tb", "a\tb"},
                               });
}

TEST(ExpandParams, SingleTemplatesForANameWithABlank)
{
    // One pair of quotes wraps the whole sequence: "%~qpn.out1" quotes the folder, the name's base
    // and ".out" together.
    CheckSingles("my report.txt", {
                                      {"%~nq1", "\"my report\""},
                                      {"%~qq1", "\"\""},
                                      {"%~qabc1", "\"abc\""},
                                      {"%~q", "\"\""},
                                      {"-o %~qpn.out1", "-o \"D:\\inmy report.out\""},
                                      {"%1", "D:\\in\\my report.txt"},
                                  });
}

TEST(ExpandParams, NamesWithDots)
{
    // Expected base and extension for one name; %~e1 and %~x1 must both give the extension.
    struct DotsCase {
        std::string name;
        std::string base;
        std::string extension;
    };
    // The name splits at its last dot: "a..b" gives base "a." and extension "b", and ".profile"
    // has an empty base.
    const DotsCase cases[] = {
        {".profile", "", "profile"}, {"name.", "name", ""},
        {"a..b", "a.", "b"},         {"archive.tar.gz", "archive.tar", "gz"},
        {"README", "README", ""},
    };
    for (const DotsCase& row : cases) {
        SCOPED_TRACE("name [" + row.name + "]");
        EXPECT_EQ(Expand("%~n1", "D:\\in", row.name).text, row.base);
        EXPECT_EQ(Expand("%~e1", "D:\\in", row.name).text, row.extension);
        EXPECT_EQ(Expand("%~x1", "D:\\in", row.name).text, row.extension);
    }
}

TEST(ExpandParams, HighBytesAreNeverLetters)
{
    // 0xE6 and 0xC6 fold to each other in Latin-1 but are not ASCII letters.
    EXPECT_EQ(Expand("%~\xE6\xC6n1", "D:\\in", "a.b").text,
              "\xE6\xC6"
              "a");
}

// The longest expansion that fits is 4095 characters; one more is reported
// and never written past the buffer.
TEST(ExpandParams, ReportsAnExpansionThatDoesNotFit)
{
    struct LengthCase {
        std::string label;
        std::string templateText;
        bool fits;
    };
    const std::string path = "D:\\in\\report.txt";  // 16 characters
    // With the 16-character path, 4079 a's plus "%1" expand to 4095 characters and fit, and 4080
    // do not. "report.txt" has no blank, so no quotes are added: 4089 a's plus "report" make 4095.
    const LengthCase cases[] = {
        {"4095 plain", std::string(4095, 'a'), true},
        {"4096 plain", std::string(4096, 'a'), false},
        {"path at the end, 4095", std::string(4095 - path.size(), 'a') + "%1", true},
        {"path at the end, 4096", std::string(4096 - path.size(), 'a') + "%1", false},
        {"quote at the end, 4096", std::string(4095 - 6, 'a') + "%~qn1", true},
    };
    for (const LengthCase& row : cases) {
        SCOPED_TRACE(row.label);
        // The span passed excludes the last byte, so '#' there stays only if nothing is written
        // past the span.
        std::array<char, ExpansionBufferSize + 1> guard{};
        guard.back() = '#';
        const bool fits =
            ExpandParams(std::span<char>(guard.data(), ExpansionBufferSize),
                         row.templateText.c_str(), path.c_str(), "report.txt", "D:\\in");
        EXPECT_EQ(fits, row.fits);
        EXPECT_EQ(guard.back(), '#');
        // Even when the expansion does not fit, the buffer still ends in a NUL within its span.
        EXPECT_LE(std::string(guard.data()).size(), ExpansionBufferSize - 1);
    }

    // A quoted sequence whose closing quote no longer fits is reported too.
    std::array<char, ExpansionBufferSize> output{};
    // 4084 a's, a quote, "my report" (9) and a quote make 4095 characters, which just fits.
    const std::string quoted = std::string(4095 - 11, 'a') + "%~qn1";  // "my report" + 2 quotes
    EXPECT_TRUE(
        ExpandParams(output, quoted.c_str(), "D:\\in\\my report.txt", "my report.txt", "D:\\in"));
    // One more a leaves no room for the closing quote, so this is reported as not fitting.
    const std::string over = std::string(4096 - 11, 'a') + "%~qn1";
    EXPECT_FALSE(
        ExpandParams(output, over.c_str(), "D:\\in\\my report.txt", "my report.txt", "D:\\in"));
}

// Found by fuzzing: a buffer with no room even for the NUL got one written
// past it. Nothing fits there, so nothing is written.
TEST(ExpandParams, BufferWithoutRoomIsNeverWritten)
{
    // The only byte lies outside the zero-length span that is passed, so it must keep its '#'.
    std::array<char, 1> guard{'#'};
    EXPECT_FALSE(
        ExpandParams(std::span<char>(guard.data(), 0), "", "D:\\in\\a.txt", "a.txt", "D:\\in"));
    EXPECT_EQ(guard[0], '#');
}

// Which bytes of the expansion came from the name (^ under each): a name
// check judges the name by where these land.
TEST(ExpandParams, MarksTheBytesFromTheName)
{
    struct MarkCase {
        std::string templateText;
        std::string folder;
        std::string expansion;
        std::string marks;
    };
    // Marks follow where bytes came from, not what they match. In "%~fpq1" the folder "D:\a,b.txt"
    // is never marked; only the name inside the full path is, and q adds nothing without a blank.
    // In "%~xxn" every byte comes from the name, so all nine are marked, while the literal d in
    // "(%~d1)" is not.
    const MarkCase cases[] = {
        {" %1", "D:\\in", " D:\\in\\a,b.txt", "       ^^^^^^^"},
        {"%~p\\n.x1", "D:\\in", "D:\\in\\a,b.txt", "      ^^^ ^^^"},
        {"\"%~n1\" -o %~p1", "D:\\in", "\"a,b\" -o D:\\in", " ^^^          "},
        {"%~fpq1", "D:\\a,b.txt", "D:\\a,b.txt\\a,b.txtD:\\a,b.txt",
         "           ^^^^^^^          "},
        {"%~qf1 %%1", "D:\\my in", "\"D:\\my in\\a,b.txt\" %1", "          ^^^^^^^    "},
        {"%~xxn", "D:\\in", "txttxta,b", "^^^^^^^^^"},
        {"(%~d1)", "D:\\in", "(d)", "   "},
    };
    const std::string name = "a,b.txt";
    for (const MarkCase& row : cases) {
        SCOPED_TRACE("template [" + row.templateText + "] in [" + row.folder + "]");
        const std::string fullPath = row.folder + "\\" + name;
        std::array<char, ExpansionBufferSize> output{};
        std::array<bool, ExpansionBufferSize> fromName{};
        // A mark that is never written would stay true and show as ^, so bytes not from the name
        // must be set to false.
        fromName.fill(true);  // every byte written must be marked one way or the other
        ASSERT_TRUE(ExpandParams(output, fromName, row.templateText.c_str(), fullPath.c_str(),
                                 name.c_str(), row.folder.c_str()));
        ASSERT_EQ(std::string(output.data()), row.expansion);
        std::string marks;
        for (std::size_t i = 0; i < row.expansion.size(); ++i) {
            marks += fromName[i] ? '^' : ' ';
        }
        EXPECT_EQ(marks, row.marks);
    }
}

// Marks end where the span ends; nothing past it is written.
TEST(ExpandParams, MarksNoFurtherThanTheirSpan)
{
    std::array<char, ExpansionBufferSize> output{};
    // The span covers the first four of five flags. Index 4 would be the folder's 'n' and set
    // false if written, so its staying true shows nothing past the span was touched.
    std::array<bool, 5> fromName{};
    fromName.back() = true;
    EXPECT_TRUE(ExpandParams(output, std::span<bool>(fromName.data(), 4), "%1", "D:\\in\\a.txt",
                             "a.txt", "D:\\in"));
    EXPECT_EQ(std::string(output.data()), "D:\\in\\a.txt");
    EXPECT_TRUE(fromName.back());
}

}  // namespace
