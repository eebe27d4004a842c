// A subfolder that changes every 10 ms, beside many names in the drop folder
// that are never run (dot names): the CPU that each change costs the tool,
// side by side in one run with
//   - the tool with --one-by-one, whose passes list the whole folder at every
//     change (as every pass did before a pass learnt from the change events
//     that only folders below had changed), and
//   - `inotifywait -r -m`, which only reads the events,
// each on a drop folder of its own (a folder takes one tool) with the same
// names, the writes going to each one's subfolder in turn. Each figure is the
// process's own CPU time (scheduler statistics) over the span, as a share of
// one core.
//
// Usage: skorvel_busy_subfolder_bench [--quick] [NAMES]
//        (--quick: 10,000 names and a 10 s span; default 100,000 and 30 s)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

// A drop folder holding `names` empty dot files and the subfolder "sub".
fs::path MakeDropFolder(const fs::path& parent, const char* name, int names)
{
    const fs::path drop = parent / name;
    fs::create_directories(drop / "sub");
    for (int i = 0; i < names; ++i) {
        const fs::path file = drop / NumberedName(".kept-", i);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(file.c_str());
            std::exit(1);
        }
        close(fd);
    }
    return drop;
}

// Every 10 ms, a write to one of a few files in each of `folders`, one
// folder after the other, until the span is over.
void ChangeEvery10Ms(const std::vector<fs::path>& folders, std::chrono::seconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        for (const fs::path& folder : folders) {
            WriteAndClose(folder / NumberedName("scratch-", i % 20), 16);
        }
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
}

double ShareOfACore(long long cpuNs, std::chrono::seconds span)
{
    return 100.0 * static_cast<double>(cpuNs) / (static_cast<double>(span.count()) * 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    int names = 100'000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            names = 10'000;
        } else {
            names = std::atoi(argv[i]);
        }
    }
    const std::chrono::seconds span = quick ? 10s : 30s;
    const TempFolder scratch("skorvel-busy-bench");
    std::printf("%d dot names in each drop folder, a write in each subfolder every 10 ms, %lld s\n",
                names, static_cast<long long>(span.count()));
    std::fflush(stdout);
    const fs::path together = MakeDropFolder(scratch.path, "side-by-side", names);
    const fs::path oneByOne = MakeDropFolder(scratch.path, "one-by-one", names);
    const fs::path watched = MakeDropFolder(scratch.path, "inotifywait", names);

    const Tool tool(together, scratch.path / "side-by-side.log");
    const Tool serial(oneByOne, scratch.path / "one-by-one.log", {"--one-by-one"});
    // Its events go to /dev/null.
    const pid_t inotifywait = Spawn({"inotifywait", "-r", "-m", "-q", watched.string()});
    if (!WaitFor([&] { return InotifyWatchesAtLeast(inotifywait, 2); }, 60s)) {
        std::fprintf(stderr, "inotifywait did not start watching (is inotify-tools there?)\n");
        return 1;
    }
    const std::vector<fs::path> subfolders = {together / "sub", oneByOne / "sub", watched / "sub"};
    // The first changes start the tools' first passes, which list every name once.
    ChangeEvery10Ms(subfolders, 2s);

    const long long toolBefore = tool.CpuNs();
    const long long serialBefore = serial.CpuNs();
    const long long waitBefore = CpuNs(inotifywait);
    ChangeEvery10Ms(subfolders, span);
    const double toolShare = ShareOfACore(tool.CpuNs() - toolBefore, span);
    const double serialShare = ShareOfACore(serial.CpuNs() - serialBefore, span);
    const double waitShare = ShareOfACore(CpuNs(inotifywait) - waitBefore, span);

    std::printf("skorvel (side by side, the default)   %7.3f %% of a core   target < 2 %%\n",
                toolShare);
    std::printf("skorvel --one-by-one (lists each time) %7.3f %% of a core\n", serialShare);
    std::printf("inotifywait -r -m                      %7.3f %% of a core\n", waitShare);
    std::printf("ratio side by side / inotifywait       %7.2f\n", toolShare / waitShare);
    std::printf("ratio --one-by-one / side by side      %7.2f\n", serialShare / toolShare);
    Stop(inotifywait);
    return 0;
}
