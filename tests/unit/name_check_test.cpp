#include "job/name_check.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "job/expand_params.h"

namespace {

struct NameCase {
    std::string program;
    std::string name;
    bool safe;
};

// The name check for `name` in `folder`, judged where the job's template
// puts it.
bool Check(const std::string& program, const std::string& templateText, const std::string& name,
           const std::string& folder = "D:\\in")
{
    const std::string fullPath = folder + "\\" + name;
    std::array<char, ExpansionBufferSize> expansion{};
    std::array<bool, ExpansionBufferSize> fromName{};
    EXPECT_TRUE(ExpandParams(expansion, fromName, templateText.c_str(), fullPath.c_str(),
                             name.c_str(), folder.c_str()));
    return IsNameSafeToRun(program.c_str(), name.c_str(), expansion.data(), fromName);
}

TEST(IsNameSafeToRun, Table)
{
    const NameCase cases[] = {
        {"conv.exe", "report.txt", true},
        {"conv.exe", "my report.txt", true},
        {"conv.exe", "a&b(1)%x!.txt", true},  // only a batch file's interpreter acts on these
        {"conv.exe", "caf\xE9.txt", true},
        {"conv.exe", "a\"b", false},
        {"conv.exe", "a\" \"-rf", false},
        {"conv.exe", "name\\", false},
        {"conv.exe", "line\nfeed", false},
        {"conv.exe", "tab\there", false},
        {"conv.exe", "del\x7F", false},
        {"run.bat", "report.txt", true},
        {"run.bat", "my report.txt", true},
        {"D:\\tools\\Run.BAT", "a&calc.txt", false},
        {"run.cmd", "a|b", false},
        {"run.cmd", "a<b", false},
        {"run.cmd", "a>b", false},
        {"run.cmd", "a^b", false},
        {"run.cmd", "report (1).txt", false},
        {"run.cmd", "x)else(echo,hi", false},
        {"run.cmd", "%PATH%", false},
        {"run.cmd", "a!b!", false},
        // cmd splits a batch file's arguments at , ; = too: %1 of "a,b.txt" is "a"
        {"run.cmd", "a,b.txt", false},
        {"run.cmd", "a;b.txt", false},
        {"run.cmd", "a=b.txt", false},
        {"conv.exe", "a,b;c=d.txt", true},  // a program's own runtime splits at blanks only
        {"run.bat.exe", "a&b", true},
        {"D:\\tools\\run.bat.", "a&b", false},     // Windows drops trailing dots
        {"D:\\tools\\run.bat ", "a&b", false},     // and trailing blanks
        {"D:\\tools\\run.cmd -x", "a&b", false},   // the program ends at the blank
        {"D:\\tools\\run.cmd\t-x", "a&b", false},  // or at a tab
        {"cmd", "a&b", false},                     // the interpreter itself
        {"C:\\Windows\\System32\\CMD.EXE", "a%b", false},
        {"cmd.exe", "report.txt", true},
        {"D:\\cmdtools\\conv.exe", "a&b", true},
        {"D:\\tools\\mycmd.exe", "a&b", true},
        // A program named whole stands in quotes: only the whole name counts.
        {"\"D:\\cmd tools\\conv.exe\"", "a&b", true},
        {"\"D:\\my tools\\run.bat\"", "a&b", false},
        {"\"D:\\my tools\\run.cmd.\"", "a%b", false},
        {"\"D:\\my tools\\run.bat\"", "my report.txt", true},
        {"\"C:\\Windows\\System32\\cmd\"", "a&b", false},
    };
    for (const NameCase& row : cases) {
        SCOPED_TRACE("program [" + row.program + "] name [" + row.name + "]");
        EXPECT_EQ(Check(row.program, " %1", row.name), row.safe);
    }
}

// Where the name lands in a batch job's command line decides what it may hold.
// Quoted (counting quotes as cmd does, the program's own included), cmd acts
// only on % and ! in it; unquoted, on the whole set. The template's own text,
// and the drop folder, are not the name.
struct LandingCase {
    std::string program;
    std::string templateText;
    std::string name;
    bool safe;
    std::string folder = "D:\\in";
};

TEST(IsNameSafeToRun, WhereTheNameLandsInABatchJob)
{
    const LandingCase cases[] = {
        // A blank in the name makes %~qf1 quote; "%1" quotes in the template.
        {"run.bat", " %~qf1", "Report (2).txt", true},
        {"run.bat", " \"%1\"", "Report (2).txt", true},
        {"run.bat", " %1", "Report (2).txt", false},
        {"run.bat", " \"%1\"", "a,b.txt", true},
        {"run.bat", " \"%1\"", "x=1.txt", true},
        {"run.bat", " \"%1\"", "a;b.txt", true},
        {"run.bat", " %1", "a,b.txt", false},
        {"run.bat", " %1", "x=1.txt", false},
        {"run.bat", " %1", "a;b.txt", false},
        // %~q quotes only where a blank is: none here, so the name stands bare
        {"run.bat", " %~qf1", "a,b.txt", false},
        {"run.bat", " %~qf1", "x=1.txt", false},
        // unless the folder holds one
        {"run.bat", " %~qf1", "a,b.txt", true, "D:\\drop box"},
        {"run.bat", " %~qf1", "a;b.txt", true, "D:\\drop box"},
        {"run.bat", " %~qnx1", "x=1.txt", true, "D:\\drop box"},
        {"run.bat", " \"%1\"", "a&b|c<d>e^f.txt", true},
        // cmd expands % and ! inside quotes too
        {"run.bat", " \"%1\"", "100%PATH%.txt", false},
        {"run.bat", " \"%1\"", "a!b!.txt", false},
        {"run.bat", " %~qf1", "100% (1).txt", false},
        {"run.bat", " %~qf1", "wow! (1).txt", false},
        // one unquoted landing is enough
        {"run.bat", " \"%1\" %~n1", "a,b.txt", false},
        {"run.bat", " \"%1\" \"%~n1\"", "a,b.txt", true},
        // each byte is judged where it lands: the base name in quotes, the
        // extension bare
        {"run.bat", " \"%~n1\".%~x1", "x=1.txt", true},
        {"run.bat", " \"%~n1\".%~x1", "x.a=1", false},
        // the name that never lands cannot be cut; the folder is not the name
        {"run.bat", " %~p1", "a,b&c.txt", true},
        {"run.bat", " \"%~p1\" %~n1", "a,b.txt", false},
        // quoting counted from the start of the line: the program's quotes
        {"\"D:\\my tools\\run.bat\"", " \"%1\"", "a,b.txt", true},
        {"\"D:\\my tools\\run.bat\"", " %1", "a,b.txt", false},
        // a quote that another one closed leaves the name bare
        {"run.bat", " \"x\"%1", "a,b.txt", false},
        {"run.bat", " \"-o\" \"%1\"", "a,b.txt", true},
        // outside quotes ^ escapes the next byte: ^" opens nothing
        {"run.bat", " ^\"%1^\"", "a,b.txt", false},
        // inside quotes ^ is plain: "x^" closes
        {"run.bat", " \"x^\" %1", "a,b.txt", false},
        {"run.bat", " \"x^\" \"%1\"", "a,b.txt", true},
        // the never-carried bytes stay refused, quoted or not
        {"run.bat", " \"%1\"", "a\"b.txt", false},
        {"run.bat", " \"%1\"", "tab\there.txt", false},
        // cmd itself strips quotes after /c by rules the line alone cannot
        // tell, so it keeps the whole set wherever the name lands
        {"cmd", " /c run.bat \"%1\"", "a,b.txt", false},
        {"\"C:\\Windows\\System32\\cmd.exe\"", " /c \"%1\"", "a&b.txt", false},
        // a program of its own splits at blanks only
        {"conv.exe", " %1", "a,b;c=d&(1).txt", true},
    };
    for (const LandingCase& row : cases) {
        SCOPED_TRACE("program [" + row.program + "] template [" + row.templateText + "] name [" +
                     row.name + "] in [" + row.folder + "]");
        EXPECT_EQ(Check(row.program, row.templateText, row.name, row.folder), row.safe);
    }
}

}  // namespace
