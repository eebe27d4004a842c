// What the benchmark programs share beyond the tests' support: polling at
// their pace, a live skorvel and its CPU, other processes started and
// stopped, busy loops for a loaded machine, medians, writing a file of a
// given size, many files dropped at once and waited out, and the job start
// times that the bench job logs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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

// `prefix`, the number and `suffix`, appended in turn: GCC 12 at -O3 warns
// (-Wrestrict, a false positive) on "literal" + std::to_string(n).
inline std::string NumberedName(const char* prefix, int number, const char* suffix = "")
{
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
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

// Monotonic nanoseconds, as the bench job logs its start.
inline long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nanoseconds that process `pid` has spent on a CPU (scheduler statistics).
inline long long CpuNs(pid_t pid)
{
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
    long long ns = 0;
    stat >> ns;
    return ns;
}

// A process of its own group (so that a shell pipeline ends as a whole),
// its output to /dev/null; a program without a path is looked for in PATH.
inline pid_t Spawn(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

inline void Stop(pid_t pid)
{
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// `count` busy loops (`yes` into /dev/null), each wanting a core of its own,
// for as long as the object lives: the runs measured beside a CPU load.
class BusyLoops {
   public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            loops_.push_back(Spawn({"yes"}));
        }
    }
    ~BusyLoops()
    {
        for (const pid_t loop : loops_) {
            Stop(loop);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

   private:
    std::vector<pid_t> loops_;
};

// True once `folder` lists nothing but dot names: one getdents while it is
// not, so that looking costs the measured runners next to nothing.
inline bool IsEmpty(const fs::path& folder)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            empty = false;
            break;
        }
    }
    closedir(listing);
    return empty;
}

// Waits until the drop folder is empty; the time since `dropped`, in ms.
inline double MsUntilEmpty(const fs::path& drop, long long dropped)
{
    if (!PollUntil([&] { return IsEmpty(drop); }, std::chrono::hours(1),
                   std::chrono::milliseconds(10))) {
        std::fprintf(stderr, "the folder never emptied\n");
        std::exit(1);
    }
    return static_cast<double>(NowNs() - dropped) / 1e6;
}

// A drop folder and `files` small files written beside it, to be moved in at
// once (so that none is seen half written); removed with its temporary folder.
struct ManyFiles {
    ManyFiles(const char* prefix, int files) : folder(prefix), count(files)
    {
        fs::create_directory(Drop());
        fs::create_directory(Staging());
        for (int i = 0; i < files; ++i) {
            WriteAndClose(Staging() / NumberedName("f", i, ".dat"), 64);
        }
    }
    TempFolder folder;
    int count;
    fs::path Drop() const
    {
        return folder.path / "drop";
    }
    fs::path Staging() const
    {
        return folder.path / "staging";
    }
    // Moves every file into the drop folder; the monotonic time of the first move.
    long long DropAll() const
    {
        const long long dropped = NowNs();
        for (int i = 0; i < count; ++i) {
            const std::string name = NumberedName("f", i, ".dat");
            fs::rename(Staging() / name, Drop() / name);
        }
        return dropped;
    }
};

// A run of skorvel over a ManyFiles' drop folder: from the first move in to
// the folder empty, and the tool's own CPU over that span.
struct EmptiedIn {
    double ms = 0;
    double cpuNs = 0;
};

// Starts skorvel as `words` (the binary and its options; the fields follow:
// /bin/true on each file), moves every file in once it watches, and stops
// it once the folder is empty.
inline EmptiedIn RunUntilEmpty(const ManyFiles& scratch, std::vector<std::string> words)
{
    for (const std::string& word : {std::string("/bin/true"), std::string("1,-1,1"),
                                    scratch.Drop().string(), std::string("%1")}) {
        words.push_back(word);
    }
    const pid_t tool = Spawn(words);
    if (!WaitFor([&] { return InotifyWatchesAtLeast(tool, 1); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "skorvel did not start watching\n");
        std::exit(1);
    }
    const long long cpuBefore = CpuNs(tool);
    const long long dropped = scratch.DropAll();
    EmptiedIn run;
    run.ms = MsUntilEmpty(scratch.Drop(), dropped);
    run.cpuNs = static_cast<double>(CpuNs(tool) - cpuBefore);
    Stop(tool);
    return run;
}

// A live skorvel running the bench job on `drop`, its job log in `log`,
// with `options` before its fields (--burst, --scan-at-start ...) and the
// failure range `range`. Its notices and job lines are not what is measured:
// they go to /dev/null. Constructed once its watch is set up, after the scan
// it makes before; ended with SIGTERM.
class Tool {
   public:
    Tool(const fs::path& drop, const fs::path& log, const std::vector<std::string>& options = {},
         const char* range = "1,-1,1")
    {
        std::vector<std::string> words = {SKORVEL_BINARY};
        words.insert(words.end(), options.begin(), options.end());
        for (const std::string& word : {std::string(BENCH_JOB), std::string(range), drop.string(),
                                        log.string(), std::string("%1")}) {
            words.push_back(word);
        }
        pid_ = Spawn(words);
        if (!WaitFor([&] { return InotifyWatchesAtLeast(pid_, 1); }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "skorvel did not start watching\n");
            std::exit(1);
        }
    }
    ~Tool()
    {
        Stop(pid_);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    pid_t Pid() const
    {
        return pid_;
    }
    long long CpuNs() const
    {
        return bench::CpuNs(pid_);
    }
    // The peak resident set, in KiB.
    long PeakRssKb() const
    {
        std::istringstream lines(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                return std::atol(line.c_str() + 6);
            }
        }
        return -1;
    }

   private:
    pid_t pid_ = -1;
};

}  // namespace bench
