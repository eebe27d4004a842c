// The fixture of the system tests: a drop folder, a log for the test job and
// the tool's output in one temp folder, and the steps most tests share.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "system_support.h"

inline constexpr char ErrorCaption[] = "Error!";
inline constexpr char NotExecutedCaption[] = "Could not execute:";

// What each line the tool writes to standard error begins with, but the
// further lines of a notice: the local time in ISO 8601 with its offset.
inline const std::regex LineStamp(
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}");
inline constexpr std::size_t LineStampLength = 25;
// What each further line of a notice begins with.
inline constexpr std::string_view NoticeLineIndent = "    ";

// True when `err` holds the notice with `caption` and `text` (the text that
// the tool's core gives, its lines parted by line feeds) whole: a line of
// the time, the caption and the text's first line, then each further line
// of the text indented.
inline bool HasNotice(const std::string& err, std::string_view caption, std::string_view text)
{
    std::string block = " ";
    block += caption;
    block += ' ';
    for (const char c : text) {
        block += c;
        if (c == '\n') {
            block += NoticeLineIndent;
        }
    }
    block += '\n';
    for (std::size_t at = err.find(block); at != std::string::npos; at = err.find(block, at + 1)) {
        const std::size_t start = at >= LineStampLength ? at - LineStampLength : 0;
        if (at == start + LineStampLength && (start == 0 || err[start - 1] == '\n') &&
            std::regex_match(err.substr(start, LineStampLength), LineStamp)) {
            return true;
        }
    }
    return false;
}

// True while process `pid` exists and has not ended (a zombie has).
inline bool IsAlive(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The first line of `err` that holds `piece`, or empty; with its time checked:
// empty too when it does not begin with one.
inline std::string StampedLineWith(const std::string& err, std::string_view piece)
{
    const std::size_t at = err.find(piece);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin =
        err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    const std::size_t end = err.find('\n', at);
    std::string line =
        err.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (line.size() < LineStampLength ||
        !std::regex_match(line.substr(0, LineStampLength), LineStamp)) {
        return {};
    }
    return line;
}

class SystemTest : public ::testing::Test {
   protected:
    TempFolder root;
    fs::path drop = root.path / "drop";
    fs::path log = root.path / "jobs.log";

    void SetUp() override
    {
        fs::create_directory(drop);
    }

    // Starts skorvel with the test job, `options` and the template "LOG %~qf1",
    // and waits until it watches the drop folder and `folders` - 1 below it.
    std::unique_ptr<RunningTool> Start(const std::string& options = "1,-1,1",
                                       const std::string& program = TEST_JOB,
                                       const ToolOptions& tool = {}, std::size_t folders = 1)
    {
        return StartWith({program, options, drop.string(), log.string(), "%~qf1"}, tool, folders);
    }

    // Starts skorvel with `arguments` and waits as Start does.
    std::unique_ptr<RunningTool> StartWith(const std::vector<std::string>& arguments,
                                           const ToolOptions& tool = {}, std::size_t folders = 1)
    {
        auto running = std::make_unique<RunningTool>(arguments, root.path, tool);
        EXPECT_TRUE(WaitUntil([&] { return running->WatchesAtLeast(folders); }))
            << "skorvel never watched the drop folder; stderr:\n"
            << running->Stderr();
        return running;
    }

    std::vector<JobRecord> Records() const
    {
        return ReadJobRecords(log);
    }

    bool RanWith(const fs::path& file) const
    {
        const auto records = Records();
        return std::any_of(records.begin(), records.end(), [&](const JobRecord& record) {
            return std::find(record.arguments.begin(), record.arguments.end(), file.string()) !=
                   record.arguments.end();
        });
    }

    // Drops the stop marker and expects the tool to end with 0.
    void Stop(RunningTool& tool, const std::string& marker = "close!")
    {
        WriteFile(drop / marker, "");
        EXPECT_EQ(tool.WaitForExit(), 0) << "stderr:\n" << tool.Stderr();
        EXPECT_FALSE(fs::exists(drop / marker)) << marker;
    }
};

// Waits until standard error holds the line of a job on `file` that ended
// with `end` ("exit code 0, ", ...) and what became of the file (`fate`).
inline bool WaitForJobLine(const RunningTool& tool, const fs::path& file, const std::string& end,
                           const std::string& fate)
{
    std::string head = " ";
    head += file.string();
    head += ": ";
    head += end;
    return WaitUntil([&] {
        const std::string err = tool.Stderr();
        for (std::size_t at = err.find(head); at != std::string::npos;
             at = err.find(head, at + 1)) {
            const std::size_t lineEnd = err.find('\n', at);
            if (lineEnd != std::string::npos &&
                err.compare(lineEnd - fate.size(), fate.size(), fate) == 0) {
                return true;
            }
        }
        return false;
    });
}

// The line that says the watch on `folder` is set up, less its time.
inline std::string WatchingLine(const fs::path& folder)
{
    return " watching " + folder.string() + "\n";
}

// The lines of `err` less the start line and the lines that say a file was
// held long: those that tell of jobs, notices and the watch.
inline std::size_t LinesBesideStartAndHeld(const std::string& err)
{
    std::size_t lines = 0;
    std::size_t begin = 0;
    for (std::size_t end = err.find('\n'); end != std::string::npos;
         begin = end + 1, end = err.find('\n', begin)) {
        const std::string_view line(err.data() + begin, end - begin);
        const bool start = line.find(" started: program ") != std::string_view::npos;
        const bool held =
            line.find(": held open by another process for ") != std::string_view::npos;
        lines += start || held ? 0U : 1U;
    }
    return lines;
}

// Expects standard error to hold the line that says the watch on the drop
// folder is set up and the successful job's line on `file` (in the drop
// folder), and nothing else but the start line: no notice.
inline void ExpectOnlySuccessLine(const RunningTool& tool, const fs::path& file)
{
    ASSERT_TRUE(WaitForJobLine(tool, file, "exit code 0, ", ", deleted")) << tool.Stderr();
    const std::string err = tool.Stderr();
    EXPECT_EQ(LinesBesideStartAndHeld(err), 2U) << err;
    EXPECT_NE(err.find(WatchingLine(file.parent_path())), std::string::npos) << err;
}

// Files that are already there are only looked at after some change. Since a
// pass that wrongly ran at start would run the file at once, a quiet second
// and a half shows that none did.
inline void ExpectQuietFor(std::chrono::milliseconds span, const std::function<bool()>& quiet)
{
    EXPECT_FALSE(WaitUntil([&] { return !quiet(); }, span));
}
