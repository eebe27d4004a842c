// The Linux layer splits a job's command line as a Windows program's runtime
// would; the same table runs against Windows' own splitting under Wine.

#include <gtest/gtest.h>

#include "support/windows_split_table.h"
#include "unix/command_line.h"

namespace {

TEST(SplitWindowsCommandLine, FollowsTheMicrosoftRuntimeRules)
{
    for (const WindowsSplitCase& c : WindowsSplitTable()) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitWindowsCommandLine(c.line), c.arguments);
    }
    // An empty line gives one empty program name (Windows would put its own
    // path there, so this row is ours alone).
    EXPECT_EQ(SplitWindowsCommandLine(""), std::vector<std::string>{""});
}

}  // namespace
