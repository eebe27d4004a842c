// When the next scan of a polled tree is due, from what recent scans cost.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "unix/polling.h"

namespace {

using namespace std::chrono_literals;

struct ScheduleCase {
    const char* what;
    int pausePerCost;
    std::vector<std::chrono::nanoseconds> costs;  // oldest first
    std::chrono::milliseconds pause;
};

TEST(PollSchedule, ThePauseFollowsWhatScansTypicallyCost)
{
    const ScheduleCase cases[] = {
        {"no scan yet", PausePerBelowScanCost, {}, 2000ms},
        {"a drop folder of 100 entries", PausePerTopScanCost, {1ms, 1ms, 1ms}, 2000ms},
        {"cheap enough for the interval", PausePerBelowScanCost, {6ms}, 2000ms},
        {"10,000 files below, steadily",
         PausePerBelowScanCost,
         {40ms, 40ms, 40ms, 40ms, 40ms},
         12000ms},
        {"one scan slowed tenfold by the load",
         PausePerBelowScanCost,
         {40ms, 40ms, 40ms, 40ms, 900ms},
         12000ms},
        {"two slowed scans of five",
         PausePerBelowScanCost,
         {40ms, 900ms, 40ms, 800ms, 40ms},
         12000ms},
        {"of the first two scans, the cheaper", PausePerBelowScanCost, {900ms, 40ms}, 12000ms},
        {"a tree that has just grown, two scans on",
         PausePerBelowScanCost,
         {1ms, 1ms, 1ms, 40ms, 40ms},
         2000ms},
        {"a tree that has grown, three scans on",
         PausePerBelowScanCost,
         {1ms, 1ms, 40ms, 40ms, 40ms},
         12000ms},
        {"a part of a millisecond rounds up", PausePerBelowScanCost, {40'000'001ns}, 12001ms},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PauseAfterScan(2000ms, c.pausePerCost, c.costs), c.pause);
    }
}

// The budget: with each part's pause at least its factor times the typical
// scan, scans take at most 1/(factor + 1) of a core each, half a percent
// together, which leaves the idle loop room under 1 %.
TEST(PollSchedule, BothPartsTogetherStayAtHalfAPercent)
{
    const double share = 1.0 / (PausePerTopScanCost + 1) + 1.0 / (PausePerBelowScanCost + 1);
    EXPECT_LT(share, 0.005);
    EXPECT_EQ(
        PauseAfterScan(2000ms, PausePerBelowScanCost, std::vector<std::chrono::nanoseconds>{1s}),
        300s);
}

// The line that tells what a forced interval costs: the time, the folder as
// one line (control bytes escaped, as the other lines write a path), the
// interval and the share to a tenth of a percent, and the hint.
TEST(PollSchedule, TheCostOfAForcedIntervalIsOneLineWithItsFigure)
{
    const FixedTimeZone zone{"UTC0"};
    struct LineCase {
        const char* folder;
        DWORD intervalMs;
        double percent;
        const char* line;
    };
    const LineCase cases[] = {
        {"/mnt/share/in", 2000, 5.46,
         "2026-03-01T14:05:32+00:00 /mnt/share/in: scanning the tree every 2000 ms costs 5.5 % "
         "of a core; without --poll the tool picks its own pace\n"},
        {"/in\nx", 1, 87.0,
         "2026-03-01T14:05:32+00:00 /in\\x0ax: scanning the tree every 1 ms costs 87.0 % of a "
         "core; without --poll the tool picks its own pace\n"},
        {"/in", 3600000, 100.0,
         "2026-03-01T14:05:32+00:00 /in: scanning the tree every 3600000 ms costs 100.0 % of a "
         "core; without --poll the tool picks its own pace\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(FormatScanCostLine(c.folder, c.intervalMs, c.percent, 1772373932), c.line);
    }
}

}  // namespace
