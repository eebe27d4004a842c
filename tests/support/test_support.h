// What the Linux system tests, the Wine tests and the benchmarks share:
// polling for a condition, reading and writing a whole file, and temporary
// folders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// Looks at `condition` every `every`, calling `meanwhile` (if any) before each
// look, until it holds (true) or `deadline` has passed (false). Each layer
// sets its own pace: the benchmarks look often to time an event closely, the
// Wine tests seldom since their `meanwhile` starts a pass.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds every, const std::function<void()>& meanwhile = {});

// The file's bytes, or nothing when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// True once the process `pid` has an inotify instance that watches at least
// `folders` folders (read from /proc): a tool that has set up its watch.
bool InotifyWatchesAtLeast(pid_t pid, std::size_t folders);

// A fresh folder under $TMPDIR (or /tmp) whose name begins with `prefix`,
// removed with its content at the end.
struct TempFolder {
    explicit TempFolder(const std::string& prefix = "skorvel-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path path;
};
