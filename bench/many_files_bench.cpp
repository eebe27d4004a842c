// Many files dropped at once, one job at a time: the tool against a plain C
// loop that lists the folder and, for each file, forks, execs the same job,
// waits for it and unlinks the file. The job is /bin/true, so what is
// measured is what each runner adds around a job. Side by side in one run,
// alternating tool and loop so that a change in the machine's load falls on
// both; each figure is the median of its runs:
//   - the time from the first file's move into the folder to the folder being
//     empty, for the tool with its default quiet period (500 ms, waited in
//     full by the first batch of files that settle side by side; the next
//     batch's stands still while the jobs ahead of it run), for the tool with
//     --settle=0 (no quiet period: what the tool adds per job), and for the
//     loop; with the ratios tool / loop;
//   - the runner's own CPU time per file (the tool's scheduler statistics,
//     the loop's own getrusage; neither counts the jobs).
//
// Usage: skorvel_many_files_bench [--quick] [FILES]   (--quick: 1,000 files, one run each)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

constexpr const char* Job = "/bin/true";

struct Run {
    double ms = 0;            // first move to an empty folder
    double cpuUsPerFile = 0;  // the runner's own
};

Run ToolRun(int files, bool settleZero)
{
    const ManyFiles scratch("skorvel-many-files-bench", files);
    std::vector<std::string> words = {SKORVEL_BINARY, "--quiet"};
    if (settleZero) {
        words.emplace_back("--settle=0");
    }
    const EmptiedIn emptied = RunUntilEmpty(scratch, words);
    return Run{emptied.ms, emptied.cpuNs / 1e3 / files};
}

// The loop itself, in a child of the bench: its own CPU time (not its jobs')
// goes back through `report`.
[[noreturn]] void PlainLoop(const fs::path& drop, int report)
{
    DIR* listing = opendir(drop.c_str());
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string path = (drop / entry->d_name).string();
        const pid_t job = fork();
        if (job == 0) {
            execl(Job, Job, path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(job, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            unlink(path.c_str());
        }
    }
    closedir(listing);
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    const long long us = (own.ru_utime.tv_sec + own.ru_stime.tv_sec) * 1000000LL +
                         own.ru_utime.tv_usec + own.ru_stime.tv_usec;
    const ssize_t written = write(report, &us, sizeof us);
    _exit(written == sizeof us ? 0 : 1);
}

Run LoopRun(int files)
{
    const ManyFiles scratch("skorvel-many-files-bench", files);
    int report[2];
    if (pipe(report) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const long long dropped = scratch.DropAll();
    const pid_t loop = fork();
    if (loop == 0) {
        close(report[0]);
        PlainLoop(scratch.Drop(), report[1]);
    }
    close(report[1]);
    Run run;
    run.ms = MsUntilEmpty(scratch.Drop(), dropped);
    long long us = 0;
    if (read(report[0], &us, sizeof us) != sizeof us) {
        std::fprintf(stderr, "the loop did not report its CPU time\n");
    }
    close(report[0]);
    waitpid(loop, nullptr, 0);
    run.cpuUsPerFile = static_cast<double>(us) / files;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    int files = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            files = 1000;
        } else {
            files = std::atoi(argv[i]);
        }
    }
    if (files < 1) {
        std::fprintf(stderr, "usage: skorvel_many_files_bench [--quick] [FILES]\n");
        return 2;
    }
    const int runs = quick ? 1 : 3;
    std::vector<double> tool, toolZero, loop, toolCpu, toolZeroCpu, loopCpu;
    for (int run = 0; run < runs; ++run) {
        // Alternate the order, so that a change in load falls on each.
        const auto measureLoop = [&] {
            const Run r = LoopRun(files);
            loop.push_back(r.ms);
            loopCpu.push_back(r.cpuUsPerFile);
        };
        if (run % 2 == 1) {
            measureLoop();
        }
        Run r = ToolRun(files, false);
        tool.push_back(r.ms);
        toolCpu.push_back(r.cpuUsPerFile);
        r = ToolRun(files, true);
        toolZero.push_back(r.ms);
        toolZeroCpu.push_back(r.cpuUsPerFile);
        if (run % 2 == 0) {
            measureLoop();
        }
        std::printf("run %d: tool %.0f ms, tool --settle=0 %.0f ms, loop %.0f ms\n", run + 1,
                    tool.back(), toolZero.back(), loop.back());
    }
    const double loopMs = Median(loop);
    std::printf("\n%d files at once, one job at a time (%s), median of %d run(s):\n", files, Job,
                runs);
    std::printf("| What | tool | tool --settle=0 | plain loop | ratio | ratio --settle=0 |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| first move to an empty folder | %.0f ms | %.0f ms | %.0f ms | %.3f | %.3f |\n",
                Median(tool), Median(toolZero), loopMs, Median(tool) / loopMs,
                Median(toolZero) / loopMs);
    std::printf("| the runner's own CPU per file | %.0f us | %.0f us | %.0f us | %.2f | %.2f |\n",
                Median(toolCpu), Median(toolZeroCpu), Median(loopCpu),
                Median(toolCpu) / Median(loopCpu), Median(toolZeroCpu) / Median(loopCpu));
    return 0;
}
