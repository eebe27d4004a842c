// The test job's log is read while jobs may still be appending to it: what
// the tests see of it must never depend on where a read cut a record.

#include <gtest/gtest.h>

#include "system_support.h"

namespace {

TEST(JobRecords, ARecordStillBeingWrittenIsLeftForALaterRead)
{
    const TempFolder folder;
    const fs::path log = folder.path / "log";
    const std::string whole = "run\npid 41\narg /drop/a\nsize 6\ncap-inh 0000000000000000\nend\n";
    // A line cut before its value, then one cut inside it.
    for (const std::string cut : {"run\npid 42\ncap-inh", "run\npid 42\nsize 1"}) {
        WriteFile(log, whole + cut);
        const std::vector<JobRecord> records = ReadJobRecords(log);
        ASSERT_EQ(records.size(), 1U) << cut;
        EXPECT_EQ(records[0].pid, 41);
        EXPECT_EQ(records[0].inheritableCapabilities, 0U);
    }
    // A "child" line cut short would name the wrong process.
    WriteFile(log, whole + "child 12");
    EXPECT_EQ(ReadJobRecords(log).at(0).childPid, 0);
}

}  // namespace
