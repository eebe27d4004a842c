// What the benchmark programs share beyond the tests' support: polling at
// their pace, writing a file of a given size, and the job start times that
// the bench job logs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace bench {

namespace fs = std::filesystem;

// Looks every millisecond, to time an event closely.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline)
{
    return PollUntil(condition, deadline, std::chrono::milliseconds(1));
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
    std::istringstream lines(ReadFile(log));
    long long ns = 0;
    std::string file;
    while (lines >> ns >> file) {
        starts.push_back(ns);
    }
    return starts;
}

}  // namespace bench
