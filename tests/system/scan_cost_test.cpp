// A forced --poll interval is kept however much its scans cost; the tool says
// so once, on the real binary, when the scans take more than 1 % of a core.
// The cases are chosen far from the line on any machine: thousands of files
// scanned every millisecond cost a large share of a core however slow the
// machine is (the scans themselves are what takes the time), and an empty
// folder scanned every 200 ms costs a few microseconds a scan.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr char CostWords[] = ": scanning the tree every ";

std::size_t Occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

struct CostCase {
    const char* name;
    int filesBelow;  // in 20 subfolders, so that none of them is a job
    const char* poll;
    bool quiet;
    std::size_t lines;  // cost lines expected
};

TEST_F(SystemTest, AForcedIntervalThatCostsMoreThanOnePercentOfACoreIsToldOnce)
{
    const std::vector<CostCase> cases = {
        {"4,000 files every 1 ms", 4000, "--poll=1", false, 1},
        {"an empty tree every 200 ms", 0, "--poll=200", false, 0},
        {"4,000 files every 1 ms, --quiet", 4000, "--poll=1", true, 0},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const CostCase& c = cases[index];
        SCOPED_TRACE(c.name);
        const fs::path folder = root.path / ("case" + std::to_string(index));
        const fs::path caseDrop = folder / "drop";
        fs::create_directories(caseDrop);
        for (int i = 0; i < c.filesBelow; ++i) {
            const fs::path sub = caseDrop / ("sub" + std::to_string(i % 20));
            fs::create_directories(sub);
            WriteFile(sub / ("f" + std::to_string(i)), "");
        }
        std::vector<std::string> arguments = {
            c.poll, TEST_JOB, "1,-1,1", caseDrop.string(), (folder / "jobs.log").string(), "%~qf1"};
        if (c.quiet) {
            arguments.insert(arguments.begin(), "--quiet");
        }
        RunningTool tool(arguments, folder);
        ASSERT_TRUE(WaitUntil([&] { return tool.WatchesAtLeast(1); })) << tool.Stderr();
        // A job runs meanwhile: the tool is well past its first scans.
        const fs::path file = caseDrop / "a.txt";
        WriteFile(file, "exit 0");
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(file); }, 120s)) << tool.Stderr();
        if (c.lines > 0) {
            ASSERT_TRUE(
                WaitUntil([&] { return tool.Stderr().find(CostWords) != std::string::npos; }, 120s))
                << tool.Stderr();
            // Hundreds of scans more pass while a second job runs.
            const fs::path second = caseDrop / "b.txt";
            WriteFile(second, "exit 0");
            ASSERT_TRUE(WaitUntil([&] { return !fs::exists(second); }, 120s)) << tool.Stderr();
        } else {
            // The window (10 scans, 2 s at 200 ms) closes within this span on
            // a machine of ordinary speed; a slower one only proves less.
            ExpectQuietFor(3s, [&] { return tool.Stderr().find(CostWords) == std::string::npos; });
        }
        WriteFile(caseDrop / "close!", "");
        EXPECT_EQ(tool.WaitForExit(), 0) << tool.Stderr();
        const std::string err = tool.Stderr();
        EXPECT_EQ(Occurrences(err, CostWords), c.lines) << err;
        if (c.lines == 0) {
            continue;
        }
        const std::string line = StampedLineWith(err, CostWords);
        ASSERT_FALSE(line.empty()) << err;
        const std::string head = " " + caseDrop.string() + CostWords + std::string("1 ms costs ");
        ASSERT_EQ(line.compare(LineStampLength, head.size(), head), 0) << line;
        const double percent = std::strtod(line.c_str() + LineStampLength + head.size(), nullptr);
        EXPECT_GT(percent, 1.0) << line;
        EXPECT_NE(line.find(" % of a core; without --poll the tool picks its own pace"),
                  std::string::npos)
            << line;
    }
}

}  // namespace
