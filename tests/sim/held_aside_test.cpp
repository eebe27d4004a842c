// A held file waits aside: settling side by side, a file that a writer still
// holds (or that still changes) at its turn is passed for now, the files
// behind it run, and it runs at the first look after it is let go. One by
// one keeps the listing's strict order: the files behind it wait for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"
#include "watch/settle_together.h"

namespace {

class HeldAside : public BothSettlings {};
INSTANTIATE_FOR_BOTH_SETTLINGS(HeldAside);

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";
const std::string Held = InDrop("big.tif");
const std::vector<std::string> Behind = {"a", "b", "c", "d", "e"};

std::string JobOn(const std::string& path)
{
    return "conv.exe  " + path;
}

sim::Millis LaunchOf(const std::string& path)
{
    for (const sim::Launch& launch : sim::Launches()) {
        if (launch.file == path) {
            return launch.at;
        }
    }
    ADD_FAILURE() << path << " never ran";
    return 0;
}

// A file held open for 6 s, listed before five small ones: side by side they
// run at once and it runs once let go, told of once as held long; one by one
// they wait behind it. Each runs once and is deleted.
TEST_P(HeldAside, FilesBehindAHeldOneRunMeanwhileOnlySideBySide)
{
    tellHeldLong_ = true;
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobOn(Held));
    for (const std::string& name : Behind) {
        sim::AddProgram(JobOn(InDrop(name)));
    }
    sim::At(10, [] {
        sim::AddFile(Held, 1000);
        sim::Hold(Held);
        for (const std::string& name : Behind) {
            sim::AddFile(InDrop(name), 1);
        }
    });
    sim::At(6000, [] { sim::Release(Held); });
    sim::PostAt(12000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_EQ(sim::Launches().size(), Behind.size() + 1);
    EXPECT_GE(LaunchOf(Held), 6000u);
    for (const std::string& name : Behind) {
        if (OneByOne()) {
            EXPECT_GT(LaunchOf(InDrop(name)), LaunchOf(Held)) << name;
        } else {
            EXPECT_LT(LaunchOf(InDrop(name)), 6000u) << name;
        }
        EXPECT_FALSE(sim::Exists(InDrop(name))) << name;
    }
    EXPECT_FALSE(sim::Exists(Held));
    const std::vector<sim::HeldLongReport>& heldTold = sim::HeldLongReports();
    ASSERT_EQ(heldTold.size(), 1u);
    EXPECT_EQ(heldTold[0].fullPath, Held);
    EXPECT_GE(heldTold[0].at, 5000u);
}

// A file that is still written when its turn comes is set aside as well, and
// runs only once it has stood still: never while it grows.
TEST_P(HeldAside, AFileStillGrowingIsSetAsideAndRunsOnceStill)
{
    sim::AddFolder(DropFolder);
    sim::AddProgram(JobOn(Held));
    sim::AddProgram(JobOn(InDrop("a")));
    sim::At(10, [] {
        sim::AddFile(Held, 1);
        sim::AddFile(InDrop("a"), 1);
    });
    for (sim::Millis at = 300; at <= 3000; at += 300) {
        sim::At(at, [] { sim::Grow(Held, 100); });
    }
    sim::PostAt(8000, WM_QUIT);

    EXPECT_EQ(RunTool(Tool), 0);
    ASSERT_EQ(sim::Launches().size(), 2u);
    EXPECT_GT(LaunchOf(Held), 3000u);
    if (OneByOne()) {
        EXPECT_GT(LaunchOf(InDrop("a")), LaunchOf(Held));
    } else {
        EXPECT_LT(LaunchOf(InDrop("a")), 3000u);
    }
    EXPECT_FALSE(sim::Exists(Held));
}

// close! ends the tool only after the files listed before it: a file set
// aside before the marker is waited for and run first.
TEST_P(HeldAside, StopMarkerWaitsForTheFilesSetAsideBeforeIt)
{
    // One file behind the held one, or so many that the held file and the
    // marker fall into different batches of the listing.
    for (const std::size_t behind : {std::size_t{1}, MostSettledTogether + 1}) {
        SCOPED_TRACE(behind);
        NextRow();
        sim::AddFolder(DropFolder);
        sim::AddProgram(JobOn(Held));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < behind; ++i) {
            names.push_back(InDrop("a" + std::to_string(10000 + i)));
            sim::AddProgram(JobOn(names.back()));
        }
        sim::At(10, [&names] {
            sim::AddFile(Held, 1000);
            sim::Hold(Held);
            for (const std::string& name : names) {
                sim::AddFile(name, 1);
            }
            sim::AddFile(InDrop("close!"), 0);
        });
        sim::At(4000, [] { sim::Release(Held); });

        EXPECT_EQ(RunTool(Tool), 0);
        ASSERT_EQ(sim::Launches().size(), behind + 1);
        EXPECT_GE(LaunchOf(Held), 4000u);
        EXPECT_FALSE(sim::Exists(Held));
        for (const std::string& name : names) {
            EXPECT_FALSE(sim::Exists(name)) << name;
        }
        EXPECT_FALSE(sim::Exists(InDrop("close!")));
    }
}

}  // namespace
