/*
 * Gives the tests a polling loop, whole-file reads and writes in binary mode, a count of a
 * process's inotify watches taken from /proc, and temporary folders tied to an object's lifetime.
 * No state is shared between calls.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds every, const std::function<void()>& meanwhile)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (meanwhile) {
            meanwhile();
        }
        if (condition()) {
            return true;
        }
        // The deadline is checked after the look, so a zero deadline still gives one look.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

bool InotifyWatchesAtLeast(pid_t pid, std::size_t folders)
{
    const std::filesystem::path fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
    std::error_code error;
    // The error_code overload gives an empty loop, and so false, when the process has no /proc
    // entry.
    for (const auto& entry : std::filesystem::directory_iterator(fdinfo, error)) {
        std::istringstream lines(ReadFile(entry.path()));
        std::string line;
        // Counted per descriptor: two instances with one watch each do not satisfy `folders` = 2.
        std::size_t watches = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("inotify wd:", 0) == 0) {
                ++watches;
            }
        }
        if (watches >= folders) {
            return true;
        }
    }
    return false;
}

TempFolder::TempFolder(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so `pattern` then names the folder made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(path, ignored);
}
