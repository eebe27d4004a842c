#pragma once

// The fixture of every scenario: a fresh simulated world per test, the tool's
// entry run in it, and the handle check at the end.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "job/file_identity.h"
#include "sim_world.h"
#include "startup/settings.h"

// The two ways of settling files: one after another (the default), or side by
// side. Scenarios whose behaviour must hold in both run once in each.
enum class Settling { OneByOne, SideBySide };

inline void PrintTo(Settling settling, std::ostream* out)
{
    *out << (settling == Settling::OneByOne ? "OneByOne" : "SideBySide");
}

// Paths in the drop folder that most scenarios use.
inline const std::string DropFolder = R"(D:\in)";
inline std::string InDrop(const std::string& name)
{
    return DropFolder + "\\" + name;
}

class Scenario : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    // Ends one row of a table and starts the next in a fresh world: the row's
    // handles are checked closed first, as at the end of a test, so that no
    // row but the last can leak unseen.
    void NextRow();

    // Runs WinMain on `commandLine` (the text after the program's own name).
    // Its exit code, or nullopt when the simulator had to stop a run that
    // would never end.
    std::optional<int> RunTool(const std::string& commandLine);

    // Settings as start-up reads them from `commandLine`, for scenarios that
    // call one part of the core directly. Fails the test on a refusal.
    const Settings& Configure(const std::string& commandLine);

    // Runs `body`; false (and no handle check) when the simulator stopped it.
    template <typename Body>
    bool Ends(Body&& body)
    {
        try {
            body();
            return true;
        } catch (const sim::Stuck& stuck) {
            stuck_ = true;
            whyStuck_ = stuck.why;
            return false;
        }
    }

    bool stuck_ = false;
    std::string whyStuck_;
    // Runs the tool, and configures settings, with the files of a pass settled
    // side by side (the Linux --burst) rather than one after another.
    bool settleTogether_ = false;
    // Runs the tool with failures backing off (as on Linux).
    bool backOffFailures_ = false;
    // Runs the tool taking only the names that these patterns take (the
    // Linux --include and --exclude).
    NameFilter names_{};
    // The quiet period a file must stand still for (the Linux --settle).
    std::uint32_t settleMs_ = DefaultSettleMs;
    // Up to this many jobs at once (the Linux --jobs).
    std::uint32_t mostJobs_ = 1;
    // Tells the platform of a file held long, as the Linux tool has it.
    bool tellHeldLong_ = false;
    // Tells of a stop marker that stays, as the Linux tool does in its log.
    bool sayWhenMarkerStays_ = false;
    // Keeps a successful job's file that cannot be deleted, as the Linux tool does.
    bool keepUndeletable_ = false;
    bool recallFailures_ = false;

   private:
    void CheckHandlesClosed(const char* complaint);

    std::vector<char> commandLine_;
    Settings settings_{};
};

// A scenario run once in each way of settling.
class BothSettlings : public Scenario, public ::testing::WithParamInterface<Settling> {
   protected:
    void SetUp() override
    {
        Scenario::SetUp();
        settleTogether_ = GetParam() == Settling::SideBySide;
    }
    // The exact calls and times of the default way are pinned down; the other
    // way reaches the same outcome by other calls.
    bool OneByOne() const
    {
        return GetParam() == Settling::OneByOne;
    }
};

// "OneByOne" or "SideBySide", for the test's name.
std::string SettlingName(const ::testing::TestParamInfo<Settling>& settling);

// Instantiates the TEST_Ps of `suite` once per way of settling.
#define INSTANTIATE_FOR_BOTH_SETTLINGS(suite)                                             \
    INSTANTIATE_TEST_SUITE_P(Settling, suite,                                             \
                             ::testing::Values(Settling::OneByOne, Settling::SideBySide), \
                             SettlingName)

// The identity that readiness would take of the file at `path` now.
FileIdentity IdentityOf(const std::string& path);

// The call log as "time text" lines, without the idle cycles in which nothing
// happened (a look at an empty queue, then a wait that timed out).
std::vector<std::string> Timeline();

// The texts of the recorded notices.
std::vector<std::string> NoticeTexts();
std::vector<std::string> NoticeCaptions();

// Compares two lists of lines and, on a difference, names the first line that
// differs, with both versions, rather than printing both lists whole.
void ExpectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected);
