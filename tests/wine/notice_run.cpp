/*
 * Implements the NoticeRun fixture on top of DropFolderRun. SetUp reads the Xvfb display number
 * from a file and points Wine at it, or skips the test. Start must come before ReadNotice and
 * PressOk, because it fills thread_, which both pass to the notice helper. That helper, run as a
 * separate process, either reads the open box as NUL-ended "key=value" entries, which ParseNotice
 * turns into a Notice, or presses OK. TearDown drops the stop marker and keeps pressing OK until
 * the tool has ended.
 */
#include "notice_run.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Where the display test fixture writes the number of its Xvfb display.
std::optional<std::string> VirtualDisplay()
{
    std::ifstream file(SKORVEL_DISPLAY_FILE);
    std::string number;
    // A missing or empty file gives nothing, so SetUp skips; a file holding "99" gives ":99".
    if (!(file >> number)) {
        return std::nullopt;
    }
    return ":" + number;
}

// notice.exe writes "key=value" entries, each ended by a NUL.
Notice ParseNotice(const std::string& entries)
{
    Notice notice;
    std::istringstream stream(entries);
    std::string entry;
    while (std::getline(stream, entry, '\0')) {
        // An entry without '=' takes the whole entry as its key, with an empty value.
        const std::size_t equals = entry.find('=');
        const std::string key = entry.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : entry.substr(equals + 1);
        if (key == "caption") notice.caption = value;
        if (key == "text") notice.text = value;
        // Styles come in hexadecimal: "40" becomes 0x40.
        if (key == "style") notice.style = std::stoul(value, nullptr, 16);
        if (key == "exstyle") notice.exstyle = std::stoul(value, nullptr, 16);
        if (key == "icon") notice.icon = value;
        if (key == "buttons") notice.buttons = value;
        if (key == "open") notice.open = std::stoi(value);
    }
    return notice;
}

}  // namespace

bool Notice::Topmost() const
{
    constexpr unsigned long ExTopmost = 0x8;  // WS_EX_TOPMOST
    return (exstyle & ExTopmost) != 0;
}

void NoticeRun::SetUp()
{
    DropFolderRun::SetUp();
    const std::optional<std::string> display = VirtualDisplay();
    if (!display) {
        GTEST_SKIP() << "no virtual display: Xvfb is not installed (tools/setup installs it), so "
                        "the notices cannot be shown";
    }
    wine::UseDisplay(*display);
}

void NoticeRun::TearDown()
{
    if (ToolRunning()) {
        Drop("close!");
        // WaitForToolExit(0ms) only checks; between checks PressOk waits up to 1s for a box, so
        // every notice that opens is closed.
        wine::WaitUntil([&] { return WaitForToolExit(0ms).has_value(); }, [&] { PressOk(1s); });
    }
    wine::UseDisplay("");
    DropFolderRun::TearDown();
}

void NoticeRun::Start(const std::string& commandLine)
{
    const std::filesystem::path threadFile = root_ / "thread-id";
    // Removed first, so a file left by an earlier start is not taken as this one's.
    std::filesystem::remove(threadFile);
    thread_.clear();
    StartTool(commandLine);
    ASSERT_TRUE(wine::WaitUntil([&] { return std::filesystem::exists(threadFile); }))
        << "the tool was never started";
    std::ifstream(threadFile) >> thread_;
}

std::optional<Notice> NoticeRun::ReadNotice()
{
    // Looks a few seconds at a time, poking between looks: a file dropped
    // before the tool began to watch waits for a change.
    const std::filesystem::path output = root_ / "notice";
    // Removed first, so an earlier notice's output is never parsed as this one.
    std::filesystem::remove(output);
    const bool shown = wine::WaitUntil(
        [&] {
            return wine::Run(wine::Helper("notice"),
                             {"read", thread_, wine::WindowsPath(output), "2000"}) == 0;
        },
        [&] { Poke(); });
    if (!shown) {
        return std::nullopt;
    }
    return ParseNotice(ReadFile(output));
}

bool NoticeRun::PressOk(std::chrono::milliseconds deadline)
{
    return wine::Run(wine::Helper("notice"),
                     {"press", thread_, std::to_string(deadline.count())}) == 0;
}

std::optional<int> NoticeRun::StopToolClosingNotices()
{
    using namespace std::chrono_literals;
    Drop("close!");
    std::optional<int> exitCode;
    wine::WaitUntil(
        [&] {
            // exitCode keeps the last result, so it is empty when WaitUntil gives up before the
            // tool ends.
            exitCode = WaitForToolExit(100ms);
            return exitCode.has_value();
        },
        [&] { PressOk(100ms); });
    return exitCode;
}

bool NoticeRun::StillRunningAfter(std::chrono::milliseconds grace)
{
    return !WaitForToolExit(grace).has_value();
}
