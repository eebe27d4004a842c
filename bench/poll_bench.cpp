// Drives a live skorvel on a FUSE bind mount (bindfs), whose backing folder
// stands for another host, and reports:
//   1. idle CPU with polling: CPU time of skorvel (and of the bindfs daemon
//      that answers its scans) over a span, with 10,000 files in 100 folders
//      below the drop folder (target: skorvel at most 1 % of a core), and of
//      a skorvel on an empty local folder beside it (the idle loop alone);
//   2. notice time: from a file's close in the backing folder to its job's
//      start, for the 10,000-file tree and an empty one (the files are written
//      at random moments of the scan cycle; readiness adds about 1 s);
//   3. for the 10,000-file tree, from a file's close in one of its subfolders
//      to the pass that the change starts.
// Needs bindfs and the right to mount FUSE (root, or fusermount3).
//
// Usage: skorvel_poll_bench [--quick]   (--quick: fewer runs, a 20 s idle span)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

int Run(const std::vector<std::string>& words)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A bindfs mount of `backing` at `mount`, in a scratch folder of its own,
// with `files` files spread over `folders` folders in the backing folder.
struct Mount {
    Mount(int files, int folders)
    {
        fs::create_directories(Backing());
        fs::create_directories(Drop());
        for (int f = 0; f < folders; ++f) {
            const fs::path folder = Backing() / ("folder" + std::to_string(f));
            fs::create_directory(folder);
            for (int i = 0; i < files / folders; ++i) {
                WriteAndClose(folder / ("file" + std::to_string(i) + ".dat"), 100);
            }
        }
        if (Run({"bindfs", Backing().string(), Drop().string()}) != 0) {
            std::fprintf(stderr, "bindfs could not mount %s\n", Drop().c_str());
            std::exit(1);
        }
    }
    ~Mount()
    {
        Run({"fusermount3", "-u", Drop().string()});  // before the folder goes
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    fs::path Backing() const
    {
        return root / "backing";
    }
    fs::path Drop() const
    {
        return root / "mount";
    }
    fs::path Log() const
    {
        return root / "jobs.log";
    }
    // The bindfs daemon serving this mount.
    pid_t Daemon() const
    {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string command = ReadFile(entry.path() / "cmdline");
            if (command.rfind("bindfs", 0) == 0 &&
                command.find(Drop().string()) != std::string::npos) {
                return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
            }
        }
        return -1;
    }
    TempFolder scratch{"skorvel-poll-bench"};
    fs::path root = scratch.path;
};

// Beside the tool on the mount, a second one watches an empty local folder
// (no polling) over the same span: the idle loop's own cost under the same
// load, which on this shared machine moves with what else runs.
void IdleCpu(const Mount& mount, std::chrono::seconds span)
{
    const fs::path local = mount.root / "local";
    fs::create_directory(local);
    Tool tool(mount.Drop(), mount.Log());
    Tool unpolled(local, mount.root / "local.log");
    std::this_thread::sleep_for(3s);  // past the first scans, which fill the caches
    const pid_t daemon = mount.Daemon();
    const long long toolBefore = CpuNs(tool.Pid());
    const long long unpolledBefore = CpuNs(unpolled.Pid());
    const long long daemonBefore = CpuNs(daemon);
    const long long wallBefore = NowNs();
    std::this_thread::sleep_for(span);
    const auto wall = static_cast<double>(NowNs() - wallBefore);
    std::printf(
        "  idle CPU over %lld s: skorvel %.3f %% of a core, bindfs %.3f %%; "
        "beside it, skorvel on an empty local folder %.3f %%\n",
        static_cast<long long>(span.count()),
        100.0 * static_cast<double>(CpuNs(tool.Pid()) - toolBefore) / wall,
        100.0 * static_cast<double>(CpuNs(daemon) - daemonBefore) / wall,
        100.0 * static_cast<double>(CpuNs(unpolled.Pid()) - unpolledBefore) / wall);
}

void NoticeTimes(const Mount& mount, int runs)
{
    Tool tool(mount.Drop(), mount.Log());
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, 10000);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        WriteAndClose(mount.Backing() / ("remote" + std::to_string(i) + ".dat"), 4096);
        const long long closed = NowNs();
        const auto want = static_cast<std::size_t>(i + 1);
        if (!WaitFor([&] { return JobStarts(mount.Log()).size() >= want; }, 120s)) {
            std::printf("  run %d: never run\n", i);
            return;
        }
        seconds.push_back(static_cast<double>(JobStarts(mount.Log()).back() - closed) / 1e9);
    }
    std::printf("  remote write to job start: median %.2f s, min %.2f, max %.2f (runs: %d)\n",
                Median(seconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()), runs);
}

// From a file's close in a subfolder of the backing folder to the pass that
// it starts. A file that always fails lies in the drop folder: each pass runs
// it again, so its job's start shows the pass.
void SubfolderNoticeTimes(const Mount& mount, int runs)
{
    const fs::path sub = mount.Backing() / "folder0";
    fs::create_directories(sub);
    WriteAndClose(mount.Backing() / "held.dat", 10);
    Tool tool(mount.Drop(), mount.Log(), {}, "0,0,1");  // every job fails: its file stays
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> phase(0, 20000);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        const std::size_t passes = JobStarts(mount.Log()).size();
        WriteAndClose(sub / ("deep" + std::to_string(i) + ".dat"), 4096);
        const long long closed = NowNs();
        if (!WaitFor([&] { return JobStarts(mount.Log()).size() > passes; }, 180s)) {
            std::printf("  run %d: no pass\n", i);
            return;
        }
        seconds.push_back(static_cast<double>(JobStarts(mount.Log())[passes] - closed) / 1e9);
    }
    std::printf(
        "  remote write in a subfolder to the pass it starts: median %.2f s, min %.2f, "
        "max %.2f (runs: %d)\n",
        Median(seconds), *std::min_element(seconds.begin(), seconds.end()),
        *std::max_element(seconds.begin(), seconds.end()), runs);
    fs::remove(mount.Backing() / "held.dat");
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const auto idleSpan = quick ? 20s : 60s;
    const int runs = quick ? 3 : 9;
    {
        std::printf("10,000 files in 100 folders on bindfs:\n");
        const Mount mount(10000, 100);
        IdleCpu(mount, idleSpan);
        NoticeTimes(mount, runs);
        SubfolderNoticeTimes(mount, runs);
    }
    {
        std::printf("an empty drop folder on bindfs:\n");
        const Mount mount(0, 1);
        IdleCpu(mount, idleSpan);
        NoticeTimes(mount, runs);
    }
    return 0;
}
