/*
 * Implements the fixture that runs Skorvel.exe under Wine: SetUp makes the drop and records
 * folders under a fresh root and sends Wine's log there. StartTool launches the tool through the
 * launch helper, passing the command line and records folder in its environment, and keeps the
 * launcher's pid until WaitForToolExit sees it end. Tests drop files, poke the folder to start
 * passes and read the records test_job leaves. TearDown stops any tool still running and prints
 * Wine's log when the test failed.
 */
#include "drop_folder_run.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

void DropFolderRun::SetUp()
{
    root_ = folder_.path;
    drop_ = root_ / "drop";
    records_ = root_ / "records";
    std::filesystem::create_directory(drop_);
    std::filesystem::create_directory(records_);
    dropWindows_ = wine::WindowsPath(drop_);
    wine::LogTo(root_ / "wine.log");
}

void DropFolderRun::TearDown()
{
    // A test that failed half-way may have left the tool running: ask it to
    // stop, and only then take the launcher down.
    if (launcher_) {
        // The stop marker is tried first; the launcher is killed only when the tool has not ended
        // within the default deadline.
        Drop("close!");
        if (!WaitForToolExit()) {
            wine::Kill(*launcher_);
        }
    }
    if (HasFailure()) {
        std::cout << "Wine's output:\n" << ReadFile(root_ / "wine.log") << std::flush;
    }
    // Wine's output stops going into root_, since that folder is removed after TearDown.
    wine::LogTo("/dev/null");
}

void DropFolderRun::StartTool(const std::string& commandLine,
                              const std::filesystem::path& workingFolder)
{
    launcher_ =
        wine::Start(wine::Helper("launch"),
                    {wine::WindowsPath(wine::SkorvelExe()), wine::WindowsPath(root_ / "thread-id")},
                    {"SKORVEL_COMMAND_LINE=" + commandLine,
                     "SKORVEL_TEST_RECORDS=" + wine::WindowsPath(records_)},
                    workingFolder);
}

std::optional<int> DropFolderRun::WaitForToolExit(std::chrono::milliseconds deadline)
{
    if (!launcher_) {
        return std::nullopt;
    }
    const std::optional<int> exitCode = wine::WaitForExit(*launcher_, deadline);
    // The pid is kept after a timeout, so ToolRunning stays true and TearDown still stops the
    // tool.
    if (exitCode) {
        launcher_.reset();
    }
    return exitCode;
}

std::optional<int> DropFolderRun::StopTool(const std::string& name)
{
    Drop(name);
    return WaitForToolExit();
}

void DropFolderRun::Drop(const std::string& relative, const std::string& content)
{
    const std::filesystem::path path = drop_ / relative;
    // Parent folders are made first, so a name such as "sub/inner.txt" can be dropped.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

bool DropFolderRun::Exists(const std::string& relative) const
{
    return std::filesystem::exists(drop_ / relative);
}

void DropFolderRun::Poke(const std::string& folder) const
{
    // The counter is shared by every fixture, so each poke writes different content.
    static unsigned count = 0;
    std::ofstream(drop_ / folder / ".poke", std::ios::binary) << ++count << '\n';
}

bool DropFolderRun::WaitForJobs(std::size_t count)
{
    return wine::WaitUntil([&] { return Records().size() >= count; }, [&] { Poke(); });
}

std::vector<JobRecord> DropFolderRun::Records() const
{
    std::vector<JobRecord> records;
    for (const auto& entry : std::filesystem::directory_iterator(records_)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("job-") || !name.ends_with(".txt")) {
            continue;  // a record still being written
        }
        std::istringstream text(ReadFile(entry.path()));
        JobRecord record;
        // A record file holds three lines in order: command line, working folder, program.
        std::getline(text, record.commandLine);
        std::getline(text, record.workingFolder);
        std::getline(text, record.program);
        records.push_back(record);
    }
    return records;
}

std::string DropFolderRun::JobProgram() const
{
    return wine::WindowsPath(wine::Helper("test_job"));
}

std::string DropFolderRun::WindowsPathInDrop(const std::string& relative) const
{
    // For example, "report.txt" gives dropWindows_ followed by "\report.txt".
    return dropWindows_ + "\\" + relative;
}
