#include "unix/line_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string FakeDroppedLine(std::size_t lines, std::time_t now)
{
    return "T" + std::to_string(now) + " " + std::to_string(lines) + " lines dropped\n";
}

// A reader's side of standard error with `room` bytes free. A pipe takes an
// entry whole or not at all (a write of at most PIPE_BUF bytes is atomic); a
// terminal or a socket takes what fits.
struct FakeSink {
    std::string received;
    std::size_t room = 0;
    bool takesParts = false;

    std::size_t operator()(std::string_view text)
    {
        std::size_t taken = text.size() <= room ? text.size() : 0;
        if (takesParts) {
            taken = std::min(room, text.size());
        }
        received.append(text.substr(0, taken));
        room -= taken;
        return taken;
    }
};

// What each entry costs the backlog besides its text.
constexpr std::size_t Header = 4;

TEST(LineBacklog, KeepsWhatFitsInOrderAndDropsWholeEntriesCountingTheirLines)
{
    LineBacklog backlog(3 * (Header + 8), FakeDroppedLine);
    FakeSink sink;
    backlog.Add("T1 one\n", 1);
    backlog.Add("T1 two\n", 1);
    backlog.Add("T2 first\n    second\n", 2);  // does not fit: two lines dropped
    backlog.Add("T3 tri\n", 3);                // fits, but stands behind the gap: dropped
    EXPECT_EQ(backlog.DroppedLines(), 3U);
    backlog.Flush(sink, 4);
    EXPECT_EQ(sink.received, "");  // nothing taken, nothing lost
    EXPECT_FALSE(backlog.Empty());

    sink.room = 7;  // the first entry, and not a byte more: its room takes the gap line
    backlog.Flush(sink, 5);
    EXPECT_EQ(sink.received, "T1 one\n");
    EXPECT_EQ(backlog.DroppedLines(), 0U);
    sink.room = 100;
    backlog.Flush(sink, 6);
    EXPECT_EQ(sink.received, "T1 one\nT1 two\nT5 3 lines dropped\n");
    EXPECT_TRUE(backlog.Empty());
    EXPECT_EQ(backlog.DroppedLines(), 0U);
    backlog.Add("T7 four\n", 7);
    backlog.Flush(sink, 7);
    EXPECT_EQ(sink.received, "T1 one\nT1 two\nT5 3 lines dropped\nT7 four\n");
}

TEST(LineBacklog, WhileTheGapIsUntoldEvenAnEntryThatFitsIsDroppedAndCountedInTheSameLine)
{
    LineBacklog backlog(3 * (Header + 5) + 5, FakeDroppedLine);
    FakeSink sink;
    for (const char* entry : {"T1 a\n", "T1 b\n", "T1 c\n", "T1 d\n"}) {
        backlog.Add(entry, 1);
    }
    EXPECT_EQ(backlog.DroppedLines(), 1U);
    sink.room = 5;
    backlog.Flush(sink, 3);  // room for an entry, not yet for the gap line
    EXPECT_EQ(backlog.DroppedLines(), 1U);
    backlog.Add("T4 e\n", 4);  // it fits, but it would seem to follow c
    EXPECT_EQ(backlog.DroppedLines(), 2U);
    sink.room = 100;
    backlog.Flush(sink, 6);
    backlog.Add("T7 f\n", 7);
    backlog.Flush(sink, 7);
    EXPECT_EQ(sink.received, "T1 a\nT1 b\nT1 c\nT6 2 lines dropped\nT7 f\n");
}

// A job's output is queued with a reserve: it stops where the tool's own
// lines would find no room, and they still get in behind it.
TEST(LineBacklog, AnEntryWithAReserveLeavesThatMuchRoomForTheOthers)
{
    LineBacklog backlog(4 * (Header + 5), FakeDroppedLine);
    FakeSink sink;
    const std::size_t reserve = 2 * (Header + 5);
    backlog.Add("T1 a\n", 1, reserve);
    backlog.Add("T1 b\n", 1, reserve);
    backlog.Add("T1 c\n", 1, reserve);  // would leave one entry's room: dropped
    EXPECT_EQ(backlog.DroppedLines(), 1U);
    sink.room = 100;
    backlog.Flush(sink, 2);
    backlog.Add("T3 d\n", 3);
    backlog.Flush(sink, 3);
    EXPECT_EQ(sink.received, "T1 a\nT1 b\nT2 1 lines dropped\nT3 d\n");
}

TEST(LineBacklog, ASinkThatTakesPartsGetsTheRestOfTheEntryNext)
{
    LineBacklog backlog(64, FakeDroppedLine);
    FakeSink sink;
    sink.takesParts = true;
    backlog.Add("T1 abcdef\n", 1);
    backlog.Add("T1 gh\n", 1);
    sink.room = 4;
    backlog.Flush(sink, 2);
    EXPECT_EQ(sink.received, "T1 a");
    sink.room = 8;
    backlog.Flush(sink, 3);
    EXPECT_EQ(sink.received, "T1 abcdef\nT1");
    sink.room = 100;
    backlog.Flush(sink, 4);
    EXPECT_EQ(sink.received, "T1 abcdef\nT1 gh\n");
    EXPECT_TRUE(backlog.Empty());
}

// A long run against a reader that drains at an uneven pace: every entry that
// arrives is either received whole, in order, or counted in the gap line that
// stands where it would have been; the storage wraps and moves many times.
TEST(LineBacklog, EveryEntryIsReceivedWholeInOrderOrCountedWhereItWouldHaveStood)
{
    for (const bool takesParts : {false, true}) {
        SCOPED_TRACE(takesParts ? "sink takes parts" : "sink takes whole entries");
        LineBacklog backlog(200, FakeDroppedLine);
        FakeSink sink;
        sink.takesParts = takesParts;
        std::uint32_t random = 12345;
        const auto next = [&random](std::uint32_t below) {
            random = random * 1103515245U + 12345U;
            return (random >> 16) % below;
        };
        constexpr int Entries = 3000;
        std::vector<std::size_t> linesOf;
        for (int i = 0; i < Entries; ++i) {
            std::string entry = "E" + std::to_string(i) + "\n";
            for (std::uint32_t more = next(3); more > 0; --more) {
                entry += "    of " + std::to_string(i) + "\n";
            }
            linesOf.push_back(
                static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n')));
            backlog.Add(entry, i);
            if (next(4) == 0) {
                sink.room += next(120);
                backlog.Flush(sink, i);
            }
        }
        sink.room = 1U << 20;
        backlog.Flush(sink, Entries);
        ASSERT_TRUE(backlog.Empty());

        const auto linesBetween = [&linesOf](int from, int to) {
            std::size_t lines = 0;
            for (int i = from; i < to; ++i) {
                lines += linesOf[static_cast<std::size_t>(i)];
            }
            return lines;
        };
        const std::regex gapLine("T[0-9]+ ([0-9]+) lines dropped");
        int expectedNext = 0;
        int lastSeen = -1;
        std::size_t gapLines = 0;
        std::size_t told = 0;
        std::size_t at = 0;
        while (at < sink.received.size()) {
            const std::size_t end = sink.received.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "an entry was cut";
            const std::string line = sink.received.substr(at, end - at);
            at = end + 1;
            std::smatch gap;
            if (std::regex_match(line, gap, gapLine)) {
                // Two in a row: an entry dropped right after the first was queued.
                ++gapLines;
                told += std::stoul(gap[1]);
                continue;
            }
            if (line.rfind("    of ", 0) == 0) {
                ASSERT_EQ(line, "    of " + std::to_string(lastSeen)) << "a notice was split";
                continue;
            }
            ASSERT_EQ(line[0], 'E') << line;
            const int number = std::stoi(line.substr(1));
            ASSERT_GE(number, expectedNext) << "out of order";
            ASSERT_EQ(told, linesBetween(expectedNext, number)) << "the gap before E" << number;
            told = 0;
            lastSeen = number;
            expectedNext = number + 1;
        }
        EXPECT_EQ(told, linesBetween(expectedNext, Entries)) << "the gap at the end";
        EXPECT_GT(gapLines, 10U) << "the run never overflowed: it shows nothing";
    }
}

}  // namespace
