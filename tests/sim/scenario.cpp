/*
 * Each test and each table row gets a freshly reset simulator. Before that reset, any handle still
 * open is reported unless the simulator stopped the run. The tool is started through WinMain, or
 * through RunTool when any setting differs from its default. The free helpers turn the simulator's
 * recorded calls and notices into strings and compare line lists, reporting only the first
 * difference.
 */
#include "scenario.h"

#include "platform/platform.h"
#include "tool/run_tool.h"

void Scenario::SetUp()
{
    sim::Reset();
}

void Scenario::TearDown()
{
    // Checked before the reset, so the handles listed are this test's own.
    CheckHandlesClosed("left open or not freed:");
    sim::Reset();
}

void Scenario::NextRow()
{
    // Called as the next row begins: its trace is already on, so say whose.
    CheckHandlesClosed("the row before this one left open or not freed:");
    sim::Reset();
    // Cleared so that a run the simulator stopped in the row before does not also skip this row's
    // check.
    stuck_ = false;
    whyStuck_.clear();
}

// A run that the simulator stopped was left in the middle: its handles are
// still legitimately open.
void Scenario::CheckHandlesClosed(const char* complaint)
{
    if (stuck_) {
        return;
    }
    // Every open name is added after a space, so one failure lists them all.
    std::string open;
    for (const std::string& name : sim::OpenHandles()) {
        open += " " + name;
    }
    EXPECT_TRUE(open.empty()) << complaint << open;
}

std::optional<int> Scenario::RunTool(const std::string& commandLine)
{
    // The entry points take a writable char pointer, so the line is copied into a member buffer
    // and given a terminating NUL.
    commandLine_.assign(commandLine.begin(), commandLine.end());
    commandLine_.push_back('\0');
    int exitCode = -1;
    // The Windows entry has no options: the other way of settling is reached
    // through the entry steps with settings that a platform's own options set.
    Settings settings{};
    settings.SettleTogether = settleTogether_;
    settings.BackOffFailures = backOffFailures_;
    settings.Names = names_;
    settings.SettleMs = settleMs_;
    settings.MostJobs = mostJobs_;
    settings.SayWhenMarkerStays = sayWhenMarkerStays_;
    settings.KeepUndeletable = keepUndeletable_;
    settings.RecallFailures = recallFailures_;
    settings.TellHeldLong = tellHeldLong_;
    // Any one choice away from its default picks the settings route; for example, settleMs_ = 0
    // alone is enough. With none, WinMain gets only the command line.
    const bool choicesAsked = settleTogether_ || backOffFailures_ ||
                              names_.includeCount + names_.excludeCount > 0 ||
                              settleMs_ != DefaultSettleMs || mostJobs_ != 1 || tellHeldLong_ ||
                              sayWhenMarkerStays_ || keepUndeletable_ || recallFailures_;
    const auto run = [&] {
        exitCode = choicesAsked ? ::RunTool(commandLine_.data(), settings)
                                : WinMain(nullptr, nullptr, commandLine_.data(), 0);
    };
    // A run that Ends says did not finish has no exit code, so nullopt is returned instead of the
    // -1 placeholder.
    if (!Ends(run)) {
        return std::nullopt;
    }
    return exitCode;
}

const Settings& Scenario::Configure(const std::string& commandLine)
{
    commandLine_.assign(commandLine.begin(), commandLine.end());
    commandLine_.push_back('\0');
    // A line that cannot be read fails the test, but the settings are still returned. The
    // fixture's choices are copied in after reading, so they win over whatever the line set.
    EXPECT_TRUE(ReadSettings(commandLine_.data(), settings_)) << commandLine;
    settings_.SettleTogether = settleTogether_;
    settings_.Names = names_;
    settings_.SettleMs = settleMs_;
    settings_.MostJobs = mostJobs_;
    settings_.TellHeldLong = tellHeldLong_;
    return settings_;
}

std::string SettlingName(const ::testing::TestParamInfo<Settling>& settling)
{
    // Used as the suffix that tells the two instantiations apart in test names.
    return settling.param == Settling::OneByOne ? "OneByOne" : "SideBySide";
}

FileIdentity IdentityOf(const std::string& path)
{
    const sim::Entry* entry = sim::Find(path);
    // A missing file records a failure and returns an empty identity, so the test goes on.
    if (entry == nullptr) {
        ADD_FAILURE() << "no file " << path;
        return {};
    }
    return {true, sim::VolumeSerial, entry->index, entry->size, entry->writes, entry->changes};
}

std::vector<std::string> Timeline()
{
    const std::vector<sim::Call>& calls = sim::Calls();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A peek that finds nothing, followed by a 50 ms change wait that times out (0x102), is
        // one quiet idle cycle. Both lines are dropped, while a wait that returns 0x0 is kept.
        const bool quietCycle = i + 1 < calls.size() &&
                                calls[i].text == "PeekMessageA(NULL, 0, 0, 0) -> 0" &&
                                calls[i + 1].text.starts_with("WaitForSingleObject(change#") &&
                                calls[i + 1].text.ends_with(", 50) -> 0x102");
        if (quietCycle) {
            ++i;
            continue;
        }
        lines.push_back(std::to_string(calls[i].at) + " " + calls[i].text);
    }
    return lines;
}

std::vector<std::string> NoticeTexts()
{
    std::vector<std::string> texts;
    for (const sim::Notice& notice : sim::Notices()) {
        texts.push_back(notice.text);
    }
    return texts;
}

std::vector<std::string> NoticeCaptions()
{
    std::vector<std::string> captions;
    for (const sim::Notice& notice : sim::Notices()) {
        captions.push_back(notice.caption);
    }
    return captions;
}

void ExpectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected)
{
    // Runs to the longer list, so extra or missing lines show against "(nothing)".
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string got = i < actual.size() ? actual[i] : "(nothing)";
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        if (got != want) {
            std::string context;
            // Up to three earlier actual lines are shown as context, fewer near the start.
            for (std::size_t j = i > 3 ? i - 3 : 0; j < i; ++j) {
                context += "\n    " + actual[j];
            }
            ADD_FAILURE() << "line " << i << " differs, after:" << context
                          << "\n  actual:   " << got << "\n  expected: " << want;
            return;
        }
    }
}
