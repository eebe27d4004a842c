// A held file waits aside on the real binary: while a writer holds one file
// open, the files dropped behind it run, and it runs once let go; with
// --one-by-one they wait behind it, in the listing's strict order.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(SystemTest, FilesBehindAHeldFileRunMeanwhileUnlessOneByOne)
{
    for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "--one-by-one" : "side by side");
        for (const auto& entry : fs::directory_iterator(drop)) {
            fs::remove(entry.path());
        }
        fs::remove(log);
        std::vector<std::string> arguments = {TEST_JOB, "1,-1,1", drop.string(), log.string(),
                                              "%1"};
        if (oneByOne) {
            arguments.insert(arguments.begin(), "--one-by-one");
        }
        auto tool = StartWith(arguments);
        const fs::path held = drop / "big.tif";
        WriterProcess writer(held, "first half");
        // Let a pass find it held before the others come.
        std::this_thread::sleep_for(1s);
        const std::vector<fs::path> behind = {drop / "a.txt", drop / "b.txt", drop / "c.txt"};
        for (const fs::path& file : behind) {
            WriteFile(file, "exit 0");
        }
        if (oneByOne) {
            ExpectQuietFor(2000ms, [&] { return !fs::exists(log); });
        } else {
            for (const fs::path& file : behind) {
                EXPECT_TRUE(WaitForJobLine(*tool, file, "exit code 0, ", ", deleted"))
                    << file << "\n"
                    << tool->Stderr();
            }
            EXPECT_TRUE(fs::exists(held));
            EXPECT_FALSE(RanWith(held));
        }
        writer.Release();
        EXPECT_TRUE(WaitForJobLine(*tool, held, "exit code 0, ", ", deleted")) << tool->Stderr();
        for (const fs::path& file : behind) {
            EXPECT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << file;
        }
        EXPECT_EQ(Records().size(), behind.size() + 1);
        Stop(*tool);
    }
}

}  // namespace
