// A tool that holds capabilities does not hand them to its jobs. The service
// runs the tool as a user of its own with CAP_LEASE in its ambient set, so
// that its hold test may take a lease on any user's file; a job (a converter
// on untrusted files) must start with none of it, in any set, or not at all.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

constexpr char ToolUser[] = "skorvel-test-tool";

// The tool as a user that is not root (root's jobs hold every capability
// whatever the tool does), with CAP_LEASE in its ambient set as the service
// gives it.
class ServiceToolTest : public SystemTest {
   protected:
    std::optional<UserIds> toolUser;

    void SetUp() override
    {
        SystemTest::SetUp();
        std::string whyNot;
        toolUser = EnsureTestUser(ToolUser, whyNot);
        if (!toolUser) {
            GTEST_SKIP() << whyNot;
        }
        // The job's log goes beside the drop folder.
        fs::permissions(root.path, fs::perms::all);
        fs::permissions(drop, fs::perms::all);
        for (const fs::path& program : {fs::path(SKORVEL_BINARY), fs::path(TEST_JOB)}) {
            if (!UserHasAccess(*toolUser, program, X_OK)) {
                GTEST_SKIP() << ToolUser << " cannot run " << program
                             << ": a folder on the way is not searchable by other users";
            }
        }
    }

    ToolOptions AsService(std::vector<int> ambient = {CAP_LEASE}) const
    {
        ToolOptions tool;
        tool.runAs = toolUser;
        tool.ambientCapabilities = std::move(ambient);
        return tool;
    }
};

// Where the tool cannot clear a job's capabilities (a filter of system calls
// that refuses capset, as a drop-in could add), the job is not started: its
// file stays, and the line says why.
TEST_F(ServiceToolTest, JobThatCouldNotLoseTheCapabilitiesIsNotStarted)
{
    ToolOptions tool = AsService();
    tool.deniedSystemCalls = {SYS_capset};
    auto running = Start("1,-1,1", TEST_JOB, tool);
    ASSERT_TRUE(running->HasCapability(CAP_LEASE)) << running->Stderr();

    const fs::path file = drop / "scan.txt";
    WriteFile(file, "");
    EXPECT_TRUE(
        WaitForJobLine(*running, file, "not started: Operation not permitted, kept", ", kept"))
        << running->Stderr();
    EXPECT_TRUE(Records().empty()) << "the job ran";
    EXPECT_TRUE(fs::exists(file));
    Stop(*running);
}

struct AmbientCase {
    const char* label;
    std::vector<int> capabilities;  // in the tool's ambient set
};

void PrintTo(const AmbientCase& c, std::ostream* out)
{
    *out << c.label;
}

class JobCapabilitiesTest : public ServiceToolTest,
                            public ::testing::WithParamInterface<AmbientCase> {};

TEST_P(JobCapabilitiesTest, JobStartsWithoutTheToolsAmbientCapabilities)
{
    auto running = Start("1,-1,1", TEST_JOB, AsService(GetParam().capabilities));
    // The tool has what the service gives it, so a job could inherit it.
    ASSERT_TRUE(running->HasCapability(CAP_LEASE)) << running->Stderr();

    const fs::path file = drop / "scan.txt";
    WriteFile(file, "");
    ASSERT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", deleted")) << running->Stderr();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U) << running->Stderr();
    EXPECT_EQ(records[0].ambientCapabilities, 0U);
    EXPECT_EQ(records[0].inheritableCapabilities, 0U);
    EXPECT_EQ(records[0].permittedCapabilities, 0U);
    EXPECT_EQ(records[0].effectiveCapabilities, 0U);
    Stop(*running);
}

INSTANTIATE_TEST_SUITE_P(
    Ambient, JobCapabilitiesTest,
    ::testing::Values(AmbientCase{"lease", {CAP_LEASE}},
                      AmbientCase{"lease_and_more", {CAP_LEASE, CAP_KILL, CAP_NET_BIND_SERVICE}}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
