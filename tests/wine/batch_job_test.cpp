// A batch-file job runs through the command interpreter, which acts on
// characters that are legal in file names: `a&mkdir x` would make a folder, and
// `a,b.txt` reaches the batch file as the two arguments `a` and `b.txt`, so its
// %1 names another file. Where the template leaves the name bare, such names
// are never run when the program is a batch file; plain names are. Where it
// puts the name inside double quotes, the interpreter leaves all of them alone
// but % and !, and the name reaches the batch file as one intact argument.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drop_folder_run.h"

namespace {

using namespace std::chrono_literals;
using BatchJob = DropFolderRun;

TEST_F(BatchJob, NamesTheInterpreterWouldActOnNeverRun)
{
    // The batch file hands its first argument on to test_job.exe, which
    // records it and succeeds.
    const std::filesystem::path batch = root_ / "run_job.cmd";
    std::ofstream(batch, std::ios::binary)
        << "@\"" << wine::WindowsPath(wine::Helper("test_job")) << "\" %1\r\n";
    StartTool("Skorvel.exe \"" + wine::WindowsPath(batch) + "\" \"\" " + dropWindows_ + " %1");

    // A first plain file shows that batch jobs run and that the tool watches.
    Drop("first.txt");
    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("first.txt"); }, [&] { Poke(); }))
        << "a batch job with a plain name was not run";

    // The characters that Windows allows in names. (| < > and the double quote
    // cannot be shown here: Wine lists such Linux names but refuses to open
    // them, so they would never run whatever the tool decided.)
    // The comma, semicolon and equals sign split a batch file's arguments:
    // for "a,b.txt" %1 would be the decoy "a" (a folder here, so it is no job
    // of its own), and a success would delete "a,b.txt" unjudged.
    std::filesystem::create_directory(drop_ / "a");
    const std::string unsafeNames[] = {
        "a&mkdir injected", "a^b.txt", "100%PATH%.txt", "a!b.txt",
        "report (1).txt",   "a,b.txt", "a;b.txt",       "a=b.txt",
    };
    for (const std::string& name : unsafeNames) {
        Drop(name);
    }
    // Give the tool passes over all of them, then one more plain file.
    wine::WaitUntil([] { return false; }, [&] { Poke(); }, 3s);
    Drop("last.txt");
    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("last.txt"); }, [&] { Poke(); }))
        << "a batch job with a plain name was not run";
    EXPECT_EQ(StopTool(), 0);

    for (const std::string& name : unsafeNames) {
        EXPECT_TRUE(Exists(name)) << name << " was run";
    }
    const std::vector<JobRecord> records = Records();
    EXPECT_EQ(records.size(), 2u) << "only the two plain files may have run";
    const std::string decoy = WindowsPathInDrop("a");
    for (const JobRecord& record : records) {
        const std::string& line = record.commandLine;
        EXPECT_FALSE(line.ends_with(decoy) || line.find(decoy + ' ') != std::string::npos)
            << "the decoy was judged: " << line;
    }
    EXPECT_FALSE(Exists("injected")) << "the interpreter ran a command from a name";
}

// How a template puts the name inside double quotes: in quotes of its own,
// or by %~q, which quotes only where the path holds a blank (here the drop
// folder's own).
struct QuotingTemplate {
    const char* templateText;
    const char* folder;  // the drop folder, below the test's own folder
};

void PrintTo(const QuotingTemplate& row, std::ostream* out)
{
    *out << row.templateText << " in " << row.folder;
}

class QuotedBatchJob : public DropFolderRun, public testing::WithParamInterface<QuotingTemplate> {};

TEST_P(QuotedBatchJob, NamesInQuotesReachTheBatchFileWhole)
{
    drop_ = root_ / GetParam().folder;
    std::filesystem::create_directories(drop_);
    dropWindows_ = wine::WindowsPath(drop_);

    // The batch file writes its first argument as it came, the same without
    // its quotes, and its second, which must be empty, then succeeds. The
    // redirection comes first so that no digit of a name can be read as a
    // handle number before it.
    const std::filesystem::path batch = root_ / "echo_args.cmd";
    const std::filesystem::path echoed = records_ / "echoed.txt";
    std::ofstream(batch, std::ios::binary)
        << "@>>\"" << wine::WindowsPath(echoed) << "\" echo [%1] [%~1] [%2]\r\n@exit /b 0\r\n";
    StartTool("Skorvel.exe \"" + wine::WindowsPath(batch) + "\" \"\" \"" + dropWindows_ + "\" " +
              GetParam().templateText);

    const std::vector<std::string> quotedSafe = {"Report (2).txt", "a,b.txt", "x=1.txt", "a;b.txt"};
    // The interpreter expands these inside quotes too.
    const std::vector<std::string> refused = {"100%PATH% (1).txt", "a!b! (1).txt"};
    for (const std::string& name : refused) {
        Drop(name);
    }
    for (const std::string& name : quotedSafe) {
        Drop(name);
    }
    ASSERT_TRUE(wine::WaitUntil(
        [&] {
            for (const std::string& name : quotedSafe) {
                if (Exists(name)) {
                    return false;
                }
            }
            return true;
        },
        [&] { Poke(); }))
        << "not every name in quotes was run and deleted";
    // One more plain file, after passes over the refused names.
    Drop("last.txt");
    ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("last.txt"); }, [&] { Poke(); }));
    EXPECT_EQ(StopTool(), 0);

    for (const std::string& name : refused) {
        EXPECT_TRUE(Exists(name)) << name << " was run";
    }
    std::vector<std::string> expected;
    for (const std::string& name : quotedSafe) {
        const std::string path = WindowsPathInDrop(name);
        expected.push_back("[\"" + path + "\"] [" + path + "] []");
    }
    const std::string last = WindowsPathInDrop("last.txt");
    // A path without a blank gets no quotes from %~q; "%1" quotes every one.
    const bool quotesEvery = std::string_view(GetParam().templateText) == "\"%1\"" ||
                             dropWindows_.find(' ') != std::string::npos;
    expected.push_back(quotesEvery ? "[\"" + last + "\"] [" + last + "] []"
                                   : "[" + last + "] [" + last + "] []");

    std::vector<std::string> lines;
    std::istringstream text(ReadFile(echoed));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

std::string TemplateLabel(const testing::TestParamInfo<QuotingTemplate>& row)
{
    return row.index == 0 ? "QuotesInTheTemplate" : "TildeQInAFolderWithABlank";
}

INSTANTIATE_TEST_SUITE_P(Templates, QuotedBatchJob,
                         testing::Values(QuotingTemplate{"\"%1\"", "drop"},
                                         QuotingTemplate{"%~qf1", "drop box"}),
                         TemplateLabel);

}  // namespace
