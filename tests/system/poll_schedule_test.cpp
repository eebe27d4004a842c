// When the next scan of a polled tree is due, from what recent scans cost.

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_polling.h"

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
        {"cheap enough for the interval", PausePerBelowScanCost, {8ms}, 2000ms},
        {"10,000 files below, steadily",
         PausePerBelowScanCost,
         {40ms, 40ms, 40ms, 40ms, 40ms},
         9000ms},
        {"one scan slowed tenfold by the load",
         PausePerBelowScanCost,
         {40ms, 40ms, 40ms, 40ms, 900ms},
         9000ms},
        {"two slowed scans of five",
         PausePerBelowScanCost,
         {40ms, 900ms, 40ms, 800ms, 40ms},
         9000ms},
        {"of the first two scans, the cheaper", PausePerBelowScanCost, {900ms, 40ms}, 9000ms},
        {"a tree that has just grown, two scans on",
         PausePerBelowScanCost,
         {1ms, 1ms, 1ms, 40ms, 40ms},
         2000ms},
        {"a tree that has grown, three scans on",
         PausePerBelowScanCost,
         {1ms, 1ms, 40ms, 40ms, 40ms},
         9000ms},
        {"a part of a millisecond rounds up", PausePerBelowScanCost, {40'000'001ns}, 9001ms},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PauseAfterScan(2000ms, c.pausePerCost, c.costs), c.pause);
    }
}

// The budget: with each part's pause at least its factor times the typical
// scan, scans take at most 1/(factor + 1) of a core each, both under 1 %
// together with room for the idle loop.
TEST(PollSchedule, BothPartsTogetherStayUnderTwoThirdsOfAPercent)
{
    const double share = 1.0 / (PausePerTopScanCost + 1) + 1.0 / (PausePerBelowScanCost + 1);
    EXPECT_LT(share, 0.0067);
    EXPECT_EQ(
        PauseAfterScan(2000ms, PausePerBelowScanCost, std::vector<std::chrono::nanoseconds>{1s}),
        225s);
}

}  // namespace
