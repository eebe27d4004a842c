// Drives a live skorvel on real folders and reports, as the median of several
// runs:
//   1. latency: from a dropped file's close to its job's start, less the
//      500 ms that readiness takes by design (target < 10 ms);
//   2. batch: 100 files dropped at once, until the last job starts, against
//      100 x 500 ms (target: within 2 %);
//   3. idle CPU: CPU time of an idle skorvel over 30 s (target < 0.1 % of a core);
//   4. peak RSS: with 100,000 files and 1,000 subfolders in the drop folder
//      (the files are dot names, which passes list and pass over, so that a
//      pass reads them all without 100,000 jobs) against an empty folder.
//
// With --burst it measures instead the default settling and --burst side by
// side, in one run, and prints each figure for both with their ratio:
//   5. N files dropped at once (100 and 1,000), a trivial job: drop to the
//      last job's start, against 500 ms + the jobs' own time (the span from
//      the first job's start to the last's); target for --burst <= 1.2 x;
//      and the tool's CPU per file;
//   6. 1,000 files whose jobs fail lie in the folder (a pass has run them
//      all once) and one good file is dropped: drop to the good file's job
//      start, against the failing jobs' own time + 1 s (target);
//   7. idle CPU and peak RSS (empty folder, and after the 1,000 files).
// The default settling at 1,000 files takes about 500 s a run: it is run
// once. With --quick: 100 files only, 100 failing files, a 5 s idle span.
//
// Usage: skorvel_bench [--burst] [--quick]   (--quick: fewer runs and a 5 s idle span)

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr double ReadinessMs = 500.0;

struct Scratch {
    Scratch()
    {
        fs::create_directory(path / "drop");
    }
    TempFolder folder{"skorvel-bench"};
    fs::path path = folder.path;
    fs::path Drop() const
    {
        return path / "drop";
    }
    fs::path Log() const
    {
        return path / "jobs.log";
    }
};

double LatencyRunMs()
{
    Scratch scratch;
    Tool tool(scratch.Drop(), scratch.Log());
    const fs::path file = scratch.Drop() / "one.dat";
    WriteAndClose(file, 4096);
    const long long closed = NowNs();
    WaitFor([&] { return !JobStarts(scratch.Log()).empty(); }, 60s);
    return static_cast<double>(JobStarts(scratch.Log()).at(0) - closed) / 1e6 - ReadinessMs;
}

double BatchRunMs(int files)
{
    Scratch scratch;
    Tool tool(scratch.Drop(), scratch.Log());
    for (int i = 0; i < files; ++i) {
        WriteAndClose(scratch.Drop() / NumberedName("f", i, ".dat"), 4096);
    }
    const long long dropped = NowNs();
    const auto all = static_cast<std::size_t>(files);
    WaitFor([&] { return JobStarts(scratch.Log()).size() >= all; }, 600s);
    const auto starts = JobStarts(scratch.Log());
    return static_cast<double>(*std::max_element(starts.begin(), starts.end()) - dropped) / 1e6;
}

double IdleCpuPercent(std::chrono::seconds span)
{
    Scratch scratch;
    Tool tool(scratch.Drop(), scratch.Log());
    const long long cpuBefore = tool.CpuNs();
    const long long wallBefore = NowNs();
    std::this_thread::sleep_for(span);
    const double cpu = static_cast<double>(tool.CpuNs() - cpuBefore);
    return 100.0 * cpu / static_cast<double>(NowNs() - wallBefore);
}

// Starts skorvel on `drop`, makes one pass happen, and reads its peak RSS.
long PeakRssKb(const fs::path& drop, const fs::path& log)
{
    Tool tool(drop, log);
    WriteAndClose(drop / ".trigger", 0);
    std::this_thread::sleep_for(2s);  // a pass over 100,000 names takes far less
    fs::remove(drop / ".trigger");
    std::this_thread::sleep_for(1s);
    return tool.PeakRssKb();
}

// ---- --burst: the two ways of settling side by side --------------------------

const std::vector<std::string> OneByOne = {};
const std::vector<std::string> SideBySide = {"--burst"};

// The start of the job of the file whose name ends the log line with `name`.
long long JobStartOf(const fs::path& log, const std::string& name)
{
    std::istringstream lines(ReadFile(log));
    long long ns = 0;
    std::string file;
    while (lines >> ns >> file) {
        if (fs::path(file).filename() == name) {
            return ns;
        }
    }
    return -1;
}

struct BurstFigures {
    double lastStartMs = 0;  // drop to the last job's start
    double jobsMs = 0;       // first job's start to the last's
    double cpuPerFileUs = 0;
    long peakRssKb = 0;
};

BurstFigures BurstRun(const std::vector<std::string>& mode, int files)
{
    Scratch scratch;
    Tool tool(scratch.Drop(), scratch.Log(), mode);
    const long long cpuBefore = tool.CpuNs();
    // Written beside the folder and moved in: the burst lands at once, and
    // no file is seen half written.
    const fs::path staging = scratch.path / "staging";
    fs::create_directory(staging);
    for (int i = 0; i < files; ++i) {
        WriteAndClose(staging / NumberedName("f", i, ".dat"), 4096);
    }
    const long long dropped = NowNs();
    for (int i = 0; i < files; ++i) {
        const std::string name = NumberedName("f", i, ".dat");
        fs::rename(staging / name, scratch.Drop() / name);
    }
    const auto all = static_cast<std::size_t>(files);
    WaitFor([&] { return JobStarts(scratch.Log()).size() >= all; }, 1200s);
    const auto starts = JobStarts(scratch.Log());
    BurstFigures figures;
    const auto [first, last] = std::minmax_element(starts.begin(), starts.end());
    figures.lastStartMs = static_cast<double>(*last - dropped) / 1e6;
    figures.jobsMs = static_cast<double>(*last - *first) / 1e6;
    // The last deletion's pass: let it end before the CPU is read.
    WaitFor([&] { return fs::is_empty(scratch.Drop()); }, 60s);
    std::this_thread::sleep_for(1s);
    figures.cpuPerFileUs = static_cast<double>(tool.CpuNs() - cpuBefore) / 1e3 / files;
    figures.peakRssKb = tool.PeakRssKb();
    return figures;
}

struct FailingFigures {
    double goodStartMs = 0;  // drop of the good file to its job's start
    double failingJobsMs = 0;
    double cpuPerFileUs = 0;  // over the measured pass, per file listed
};

// `failing` files whose jobs fail lie in the folder. With --burst a first pass
// has run them all (so that they settled once, as in a folder that has been
// running a while); without it that pass would change nothing but cost
// `failing` x 500 ms, so it is left out.
FailingFigures FailingRun(const std::vector<std::string>& mode, int failing)
{
    Scratch scratch;
    for (int i = 0; i < failing; ++i) {
        WriteAndClose(scratch.Drop() / NumberedName("fail", i, ".dat"), 4096);
    }
    const auto all = static_cast<std::size_t>(failing);
    std::vector<std::string> options = mode;
    if (!mode.empty()) {
        options.push_back("--scan-at-start");
    }
    Tool tool(scratch.Drop(), scratch.Log(), options);
    if (!mode.empty()) {
        WaitFor([&] { return JobStarts(scratch.Log()).size() >= all; }, 1200s);
        std::this_thread::sleep_for(2s);  // the last failing job ends; the pass ends
    }
    const std::size_t before = JobStarts(scratch.Log()).size();
    const long long cpuBefore = tool.CpuNs();
    const long long dropped = NowNs();
    WriteAndClose(scratch.Drop() / "good.dat", 4096);
    WaitFor([&] { return JobStartOf(scratch.Log(), "good.dat") >= 0; }, 1200s);
    FailingFigures figures;
    figures.goodStartMs =
        static_cast<double>(JobStartOf(scratch.Log(), "good.dat") - dropped) / 1e6;
    // The failing files run again in the good file's pass: their own time is
    // the span of that pass's job starts.
    WaitFor([&] { return JobStarts(scratch.Log()).size() >= before + all + 1; }, 1200s);
    const auto starts = JobStarts(scratch.Log());
    const std::vector<long long> pass(starts.begin() + static_cast<std::ptrdiff_t>(before),
                                      starts.end());
    const auto [first, last] = std::minmax_element(pass.begin(), pass.end());
    figures.failingJobsMs = static_cast<double>(*last - *first) / 1e6;
    std::this_thread::sleep_for(1s);
    figures.cpuPerFileUs =
        static_cast<double>(tool.CpuNs() - cpuBefore) / 1e3 / static_cast<double>(failing + 1);
    return figures;
}

void PrintPair(const char* what, double oneByOne, double sideBySide, const char* unit)
{
    std::printf("  %-44s %12.1f %s  %12.1f %s  ratio %.3f\n", what, oneByOne, unit, sideBySide,
                unit, oneByOne > 0 ? sideBySide / oneByOne : 0.0);
}

int CompareSettlings(bool quick)
{
    std::printf("%-46s %15s %15s\n", "", "default", "--burst");
    const std::vector<int> sizes = quick ? std::vector<int>{100} : std::vector<int>{100, 1000};
    for (const int files : sizes) {
        const BurstFigures one = BurstRun(OneByOne, files);
        const BurstFigures side = BurstRun(SideBySide, files);
        std::printf("%d files at once:\n", files);
        PrintPair("drop to last job start", one.lastStartMs, side.lastStartMs, "ms");
        PrintPair("jobs' own time (first to last start)", one.jobsMs, side.jobsMs, "ms");
        std::printf("  --burst against 500 ms + its jobs' own time: %.3f x (target <= 1.2)\n",
                    side.lastStartMs / (500.0 + side.jobsMs));
        PrintPair("tool CPU per file", one.cpuPerFileUs, side.cpuPerFileUs, "us");
        PrintPair("peak RSS", static_cast<double>(one.peakRssKb),
                  static_cast<double>(side.peakRssKb), "KiB");
    }

    const int failing = quick ? 100 : 1000;
    const FailingFigures one = FailingRun(OneByOne, failing);
    const FailingFigures side = FailingRun(SideBySide, failing);
    std::printf("%d failing files and one good file dropped:\n", failing);
    PrintPair("drop to the good file's job start", one.goodStartMs, side.goodStartMs, "ms");
    PrintPair("failing jobs' own time in that pass", one.failingJobsMs, side.failingJobsMs, "ms");
    std::printf("  --burst against the failing jobs' own time + 1 s: %.3f x (target <= 1)\n",
                side.goodStartMs / (side.failingJobsMs + 1000.0));
    PrintPair("tool CPU per file in that pass", one.cpuPerFileUs, side.cpuPerFileUs, "us");

    const auto idleSpan = quick ? 5s : 30s;
    const auto idleCpu = [&](const std::vector<std::string>& mode) {
        Scratch scratch;
        Tool tool(scratch.Drop(), scratch.Log(), mode);
        const long long cpu = tool.CpuNs();
        const long long wall = NowNs();
        std::this_thread::sleep_for(idleSpan);
        return 100.0 * static_cast<double>(tool.CpuNs() - cpu) /
               static_cast<double>(NowNs() - wall);
    };
    const double idleOne = idleCpu(OneByOne);
    const double idleSide = idleCpu(SideBySide);
    std::printf("idle:\n");
    PrintPair("CPU, % of a core", idleOne, idleSide, "% ");
    Scratch emptyOne;
    Scratch emptySide;
    const auto peakAfterOnePass = [](const Scratch& scratch, const std::vector<std::string>& mode) {
        Tool tool(scratch.Drop(), scratch.Log(), mode);
        WriteAndClose(scratch.Drop() / ".trigger", 0);
        std::this_thread::sleep_for(1s);
        return tool.PeakRssKb();
    };
    PrintPair("peak RSS, empty folder after one pass",
              static_cast<double>(peakAfterOnePass(emptyOne, OneByOne)),
              static_cast<double>(peakAfterOnePass(emptySide, SideBySide)), "KiB");
    return 0;
}

void FillFolder(const fs::path& drop, int files, int folders)
{
    for (int i = 0; i < folders; ++i) {
        fs::create_directory(drop / NumberedName("sub", i));
    }
    for (int i = 0; i < files; ++i) {
        WriteAndClose(drop / NumberedName(".file", i), 0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool burst = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        burst = burst || std::strcmp(argv[i], "--burst") == 0;
    }
    if (burst) {
        return CompareSettlings(quick);
    }
    const int latencyRuns = quick ? 3 : 9;
    const int batchRuns = quick ? 1 : 3;
    const int idleRuns = quick ? 1 : 3;
    const auto idleSpan = quick ? 5s : 30s;
    constexpr int BatchFiles = 100;

    std::vector<double> latencies;
    for (int i = 0; i < latencyRuns; ++i) {
        latencies.push_back(LatencyRunMs());
    }
    std::printf("close to job start, less 500 ms: median %.2f ms (runs: %d, min %.2f, max %.2f)\n",
                Median(latencies), latencyRuns,
                *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));

    std::vector<double> batches;
    for (int i = 0; i < batchRuns; ++i) {
        batches.push_back(BatchRunMs(BatchFiles));
    }
    const double batch = Median(batches);
    const double ideal = BatchFiles * ReadinessMs;
    std::printf(
        "%d files at once, drop to last job start: median %.0f ms vs %.0f ms (+%.2f %%, "
        "runs: %d)\n",
        BatchFiles, batch, ideal, 100.0 * (batch - ideal) / ideal, batchRuns);

    std::vector<double> idle;
    for (int i = 0; i < idleRuns; ++i) {
        idle.push_back(IdleCpuPercent(idleSpan));
    }
    std::printf("idle CPU over %lld s: median %.4f %% of a core (runs: %d)\n",
                static_cast<long long>(idleSpan.count()), Median(idle), idleRuns);

    Scratch empty;
    const long emptyRss = PeakRssKb(empty.Drop(), empty.Log());
    Scratch full;
    FillFolder(full.Drop(), quick ? 10000 : 100000, 1000);
    const long fullRss = PeakRssKb(full.Drop(), full.Log());
    std::printf("peak RSS: empty folder %ld KiB, %d files + 1,000 subfolders %ld KiB (+%ld KiB)\n",
                emptyRss, quick ? 10000 : 100000, fullRss, fullRss - emptyRss);
    return 0;
}
