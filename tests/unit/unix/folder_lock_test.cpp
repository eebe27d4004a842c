// Who holds a drop folder's lock, read from the text of /proc/locks.

#include <sys/types.h>

#include <gtest/gtest.h>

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

}  // namespace
