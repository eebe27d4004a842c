// What the benchmark programs share: reading a file whole, polling for a
// condition, writing a file of a given size, and the job start times that the
// bench job logs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream input(path);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void WriteAndClose(const fs::path& path, std::size_t bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string data(bytes, 'x');
    if (fd < 0 || write(fd, data.data(), data.size()) < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(fd);
}

// Job start times (ns) from the bench job's log, keyed by nothing: in order.
inline std::vector<long long> JobStarts(const fs::path& log)
{
    std::vector<long long> starts;
    std::istringstream lines(ReadText(log));
    long long ns = 0;
    std::string file;
    while (lines >> ns >> file) {
        starts.push_back(ns);
    }
    return starts;
}

}  // namespace bench
