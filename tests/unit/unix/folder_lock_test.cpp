// Who holds a drop folder's lock, read from the text of /proc/locks, and the
// line that refuses a start on a folder held.

#include <sys/types.h>

#include <ctime>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "unix/folder_lock.h"

namespace {

TEST(FlockHolderTest, FindsTheProcessThatHoldsTheFolderLocked)
{
    // /proc/locks: number, kind, mode, access, pid, major:minor:inode (the
    // device numbers in hex), range; a waiter's line carries "->".
    struct Case {
        const char* label;
        const char* locks;
        pid_t holder;
    } const cases[] = {
        {"alone", "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF\n", 4242},
        {"among others",
         "1: POSIX  ADVISORY  WRITE 17 fd:01:99 0 EOF\n"
         "2: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF\n"
         "3: FLOCK  ADVISORY  WRITE 51 08:02:1234 0 EOF\n",
         4242},
        {"a waiter's line is no holder",
         "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF\n"
         "1: -> FLOCK  ADVISORY  WRITE 77 fd:01:1234 0 EOF\n",
         4242},
        {"a record lock is no folder lock", "1: POSIX  ADVISORY  WRITE 17 fd:01:1234 0 EOF\n", 0},
        {"another device", "1: FLOCK  ADVISORY  WRITE 4242 fd:02:1234 0 EOF\n", 0},
        {"an inode that begins alike", "1: FLOCK  ADVISORY  WRITE 4242 fd:01:12345 0 EOF\n", 0},
        {"no locks", "", 0},
        {"cut short", "1: FLOCK  ADVISORY  WRITE 4242 fd:01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FlockHolder(c.locks, 0xfd, 1, 1234), c.holder);
    }
}

// A living tool is named alone; where the tool that took the lock has ended
// or is not known, the processes that hold it in its stead follow, escaped.
TEST(FormatFolderTakenLineTest, NamesTheToolOrTheProcessesThatHoldTheFolder)
{
    const FixedTimeZone zone("UTC-2");
    const std::time_t when = 1'772'373'909;  // 2026-03-01T14:05:09Z
    const struct {
        pid_t holder;
        bool alive;
        const char* jobHolders;
        const char* expected;
    } cases[] = {
        {4242, true, "",
         "2026-03-01T16:05:09+02:00 /in: already watched by skorvel process 4242\n"},
        {4242, false, "",
         "2026-03-01T16:05:09+02:00 /in: a job of skorvel process 4242, which has ended, still "
         "runs\n"},
        {4242, false, "process 4343 (convert)",
         "2026-03-01T16:05:09+02:00 /in: a job of skorvel process 4242, which has ended, still "
         "runs: process 4343 (convert)\n"},
        {4242, false, "process 4343 (sh), process 4344 (sleep)",
         "2026-03-01T16:05:09+02:00 /in: a job of skorvel process 4242, which has ended, still "
         "runs: process 4343 (sh), process 4344 (sleep)\n"},
        {0, false, "",
         "2026-03-01T16:05:09+02:00 /in: already watched by another skorvel, or a job "
         "of one still runs\n"},
        {0, false, "process 4343 (convert)",
         "2026-03-01T16:05:09+02:00 /in: already watched by another skorvel, or a job of one "
         "still runs: process 4343 (convert)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatFolderTakenLine("/in", c.holder, c.alive, c.jobHolders, when), c.expected);
    }
}

}  // namespace
