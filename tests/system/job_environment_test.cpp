// The variables a job finds in its environment: which file it is for, in
// which folder, and which run of a job on that content it is, so that a
// wrapper script needs no template tricks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using JobEnvironmentTest = SystemTest;

// A failing file runs again once its back-off is over: the second run is
// attempt 2, counted by the journal where there is one and by the tool's
// memory where there is none. The job number is the journal's row. The
// tool's own SKORVEL_* variables (a tool started by a job) never reach its
// jobs.
TEST_F(JobEnvironmentTest, EachJobIsToldItsFileItsFolderAndWhichRunItIs)
{
    const struct {
        const char* what;
        bool journal;
    } rows[] = {{"with a journal", true}, {"without one", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(log);
        const fs::path journal = root.path / (std::string(row.what) + ".journal");
        ToolOptions tool;
        tool.extraEnvironment = {"SKORVEL_FILE=/inherited", "SKORVEL_OTHER=inherited"};
        auto running = StartWith({"--journal=" + (row.journal ? journal.string() : "none"),
                                  TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"},
                                 tool);
        const fs::path file = drop / "report.txt";
        WriteFile(file, "exit 3");
        ASSERT_TRUE(WaitUntil([&] { return Records().size() >= 2; })) << running->Stderr();
        Stop(*running);
        fs::remove(file);

        const auto records = Records();
        for (std::size_t run = 0; run < 2; ++run) {
            std::vector<std::string> wanted{
                "SKORVEL_FILE=" + file.string(), "SKORVEL_NAME=report.txt",
                "SKORVEL_FOLDER=" + drop.string(), "SKORVEL_ATTEMPT=" + std::to_string(run + 1)};
            if (row.journal) {
                wanted.push_back("SKORVEL_JOB_ID=" + std::to_string(run + 1));
            }
            EXPECT_EQ(records[run].ownVariables, wanted) << "run " << run + 1;
        }
    }
}

}  // namespace
