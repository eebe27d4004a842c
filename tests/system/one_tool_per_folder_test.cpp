// One tool per drop folder: a second skorvel on a folder that one already
// watches, by whatever path, refuses to start and names the first.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

constexpr int RefusedExitCode = 2;

class OneToolPerFolderTest : public SystemTest {};

TEST_F(OneToolPerFolderTest, SecondToolOnTheSameFolderIsRefusedWithTheFirstOnesPid)
{
    const fs::path link = root.path / "link-to-drop";
    fs::create_directory_symlink(drop, link);
    auto first = Start();
    const std::string firstPid = std::to_string(first->Pid());

    // By its own path, through a symlink, and by a relative path.
    struct Case {
        std::string folder;  // as given
        std::string shown;   // as the line names it
    } const cases[] = {
        {drop.string(), drop.string()},
        {link.string(), link.string()},
        {"drop", drop.string()},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ToolOptions options;
        options.workingFolder = root.path;
        options.stderrFile = root.path / ("second-" + std::to_string(++run) + ".txt");
        RunningTool second({TEST_JOB, "1,-1,1", c.folder, log.string(), "%~qf1"}, root.path,
                           options);
        EXPECT_EQ(second.WaitForExit(), RefusedExitCode);
        const std::string err = second.Stderr();
        EXPECT_FALSE(StampedLineWith(err, " " + c.shown + ": already watched by skorvel process " +
                                              firstPid + "\n")
                         .empty())
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    // The first one goes on as ever, and once it has ended a new one starts.
    const fs::path file = drop / "a.txt";
    WriteFile(file, "exit 0");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << first->Stderr();
    Stop(*first);
    auto next = Start();
    WriteFile(file, "exit 0");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << next->Stderr();
    Stop(*next);
}

}  // namespace
