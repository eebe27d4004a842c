// Measures --jobs against the usual reference for the same work, side by side
// in one run, and prints each figure for both with their ratio (tool /
// reference):
//   1. a CPU-bound job (200 ms of its own CPU time) over 200 files, --jobs=1
//      and --jobs=2 against `ls | xargs -P 1 -n 1 setsid JOB` and `xargs -P
//      2` (setsid: each job its own session, as the tool's are; see below): the
//      time from the drop to the last job's end. The tool runs with its
//      default quiet period (500 ms, once per burst: the files settle side by
//      side), so the ratio is also given less that 500 ms. Target 1.1 x.
//   2. a job that sleeps 500 ms over 100 files, --jobs=8 against xargs -P 8;
//      the same figures. Target 1.1 x.
//   3. with --settle=0, the time from a file's close to its job's start
//      against an `inotifywait -m -e close_write` loop that starts the same
//      job. Target 2 x.
// The tool's files are written beside the drop folder and moved in at once;
// xargs is handed the same files already in place, one per job, and its
// clock starts as its shell is started. Runs alternate tool / reference and
// reference / tool (so that a change in the machine's load falls on both),
// and the figures are medians. The tool's standard error (a line per job)
// goes to /dev/null, as the reference's does.
//
// Usage: skorvel_jobs_bench [--quick | --latency]   (--quick: 40 and 32 files, fewer runs;
//        --latency: the 21 closes to job start alone)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr double SettleMs = 500.0;

// Quotes a word for sh -c: the temporary folders hold no quote, but a word
// is never trusted to be plain.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Span {
    long long start = 0;
    long long end = 0;
};

// The timed job's log: one start and end per job, in the order they ended.
std::vector<Span> Jobs(const fs::path& log)
{
    std::vector<Span> jobs;
    std::istringstream lines(ReadFile(log));
    Span span;
    std::string file;
    while (lines >> span.start >> span.end >> file) {
        jobs.push_back(span);
    }
    return jobs;
}

// One run: the drop to the last job's end, and a job's mean wall time from
// its start to its end (for a CPU-bound job, what the scheduler gave it: a
// difference there is not the runner's own time).
struct Run {
    double ms = 0;
    double meanJobMs = 0;
    double toolCpuMs = 0;  // the tool's own CPU over the run, its start included
};

Run RunFrom(const fs::path& log, long long dropped)
{
    const std::vector<Span> jobs = Jobs(log);
    long long last = 0;
    long long wall = 0;
    for (const Span& job : jobs) {
        last = std::max(last, job.end);
        wall += job.end - job.start;
    }
    return {
        static_cast<double>(last - dropped) / 1e6,
        jobs.empty() ? 0.0 : static_cast<double>(wall) / 1e6 / static_cast<double>(jobs.size())};
}

struct Scratch {
    Scratch()
    {
        fs::create_directory(Drop());
        fs::create_directory(Staging());
    }
    TempFolder folder{"skorvel-jobs-bench"};
    fs::path Drop() const
    {
        return folder.path / "drop";
    }
    fs::path Staging() const
    {
        return folder.path / "staging";
    }
    fs::path Log() const
    {
        return folder.path / "jobs.log";
    }
};

// The job's words before the file: MODE MS LOG.
std::vector<std::string> JobWords(const char* mode, int ms, const fs::path& log)
{
    return {TIMED_JOB, mode, std::to_string(ms), log.string()};
}

// A live skorvel running the timed job on `drop`, once its watch is set up.
pid_t StartTool(const std::vector<std::string>& options, const fs::path& drop,
                const std::vector<std::string>& job)
{
    std::vector<std::string> words = {SKORVEL_BINARY};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(job.at(0));
    words.push_back("1,-1,1");
    words.push_back(drop.string());
    words.insert(words.end(), job.begin() + 1, job.end());
    words.push_back("%1");
    const pid_t pid = Spawn(words);
    if (!WaitFor([&] { return InotifyWatchesAtLeast(pid, 1); }, 60s)) {
        std::fprintf(stderr, "skorvel did not start watching\n");
        std::exit(1);
    }
    return pid;
}

void WaitForJobs(const fs::path& log, std::size_t count)
{
    // Every 5 ms, not every 1: the looking itself takes a share of the two
    // cores that the measured jobs need.
    if (!PollUntil([&] { return Jobs(log).size() >= count; }, 1200s, 5ms)) {
        std::fprintf(stderr, "the jobs did not all end\n");
        std::exit(1);
    }
}

// Drop to the last job's end, in ms, for the tool with `--jobs=N`.
Run ToolRun(int jobs, const char* mode, int ms, int files)
{
    Scratch scratch;
    const pid_t tool = StartTool({"--jobs=" + std::to_string(jobs)}, scratch.Drop(),
                                 JobWords(mode, ms, scratch.Log()));
    for (int i = 0; i < files; ++i) {
        WriteAndClose(scratch.Staging() / NumberedName("f", i, ".dat"), 4096);
    }
    const long long dropped = NowNs();
    for (int i = 0; i < files; ++i) {
        const std::string name = NumberedName("f", i, ".dat");
        fs::rename(scratch.Staging() / name, scratch.Drop() / name);
    }
    WaitForJobs(scratch.Log(), static_cast<std::size_t>(files));
    Run result = RunFrom(scratch.Log(), dropped);
    result.toolCpuMs = static_cast<double>(CpuNs(tool)) / 1e6;
    Stop(tool);
    return result;
}

// The same for `ls | xargs -P N -n 1 JOB` in the folder that holds the files.
Run XargsRun(int jobs, const char* mode, int ms, int files)
{
    Scratch scratch;
    for (int i = 0; i < files; ++i) {
        WriteAndClose(scratch.Drop() / NumberedName("f", i, ".dat"), 4096);
    }
    // Each job a session of its own (setsid), as the tool starts its jobs:
    // with the scheduler's autogroups on, as here, the processes of one
    // session share one share of the processors against the rest of a busy
    // machine, so xargs's jobs would otherwise all make do with what one job
    // of the tool gets.
    std::string command = "cd " + Quoted(scratch.Drop().string()) + " && ls | xargs -P " +
                          std::to_string(jobs) + " -n 1 setsid";
    for (const std::string& word : JobWords(mode, ms, scratch.Log())) {
        command += ' ' + Quoted(word);
    }
    const long long started = NowNs();
    const pid_t shell = Spawn({"/bin/sh", "-c", command});
    // Looked for as the tool's jobs are, so that the looking costs both the same.
    WaitForJobs(scratch.Log(), static_cast<std::size_t>(files));
    waitpid(shell, nullptr, 0);
    if (Jobs(scratch.Log()).size() != static_cast<std::size_t>(files)) {
        std::fprintf(stderr, "xargs did not run every job\n");
        std::exit(1);
    }
    return RunFrom(scratch.Log(), started);
}

struct Pair {
    double tool = 0;
    double reference = 0;
};

// `runs` runs of each, tool first in the even runs and last in the odd ones;
// the medians.
Pair Throughput(int jobs, const char* mode, int ms, int files, int runs)
{
    std::vector<double> tool;
    std::vector<double> reference;
    for (int run = 0; run < runs; ++run) {
        Run toolRun;
        Run xargsRun;
        if (run % 2 == 0) {
            toolRun = ToolRun(jobs, mode, ms, files);
            xargsRun = XargsRun(jobs, mode, ms, files);
        } else {
            xargsRun = XargsRun(jobs, mode, ms, files);
            toolRun = ToolRun(jobs, mode, ms, files);
        }
        tool.push_back(toolRun.ms);
        reference.push_back(xargsRun.ms);
        std::printf(
            "    run %d: tool %.0f ms, xargs %.0f ms; a job's mean wall time: tool %.1f ms, "
            "xargs %.1f ms; the tool's own CPU %.0f ms\n",
            run + 1, toolRun.ms, xargsRun.ms, toolRun.meanJobMs, xargsRun.meanJobMs,
            toolRun.toolCpuMs);
        std::fflush(stdout);
    }
    return {Median(tool), Median(reference)};
}

void PrintThroughput(const char* what, const Pair& pair)
{
    std::printf("  %-40s tool %9.0f ms  xargs %9.0f ms  ratio %.3f\n", what, pair.tool,
                pair.reference, pair.tool / pair.reference);
    std::printf("  %-40s tool %9.0f ms  xargs %9.0f ms  ratio %.3f  (target <= 1.1)\n",
                "  less the 500 ms quiet period", pair.tool - SettleMs, pair.reference,
                (pair.tool - SettleMs) / pair.reference);
    std::fflush(stdout);
}

// ---- 3. close to job start ---------------------------------------------------

// The start of the job whose file is named `name`, or -1 while there is none.
long long StartOf(const fs::path& log, const std::string& name)
{
    std::istringstream lines(ReadFile(log));
    Span span;
    std::string file;
    while (lines >> span.start >> span.end >> file) {
        if (fs::path(file).filename() == name) {
            return span.start;
        }
    }
    return -1;
}

// Writes the file `name` into `drop`, and returns the ms from its close to
// the start of its job.
double CloseToStartMs(const fs::path& drop, const fs::path& log, const std::string& name)
{
    WriteAndClose(drop / name, 4096);
    const long long closed = NowNs();
    if (!WaitFor([&] { return StartOf(log, name) >= 0; }, 60s)) {
        std::fprintf(stderr, "no job started for %s\n", name.c_str());
        std::exit(1);
    }
    return static_cast<double>(StartOf(log, name) - closed) / 1e6;
}

int Latency(int runs)
{
    // Both run at once, each on its folder; the files are written to one and
    // the other in turn, so that both see the same load.
    Scratch toolScratch;
    Scratch loopScratch;
    const pid_t tool =
        StartTool({"--settle=0"}, toolScratch.Drop(), JobWords("sleep", 0, toolScratch.Log()));
    std::string command = "inotifywait -m -q -e close_write --format '%w%f' " +
                          Quoted(loopScratch.Drop().string()) + " | while IFS= read -r f; do";
    for (const std::string& word : JobWords("sleep", 0, loopScratch.Log())) {
        command += ' ' + Quoted(word);
    }
    command += " \"$f\"; done";
    const pid_t loop = Spawn({"/bin/sh", "-c", command});
    // inotifywait sets its watch after it starts: a first file, written until
    // one is seen, shows that it is set up. The tool gets a first file too,
    // so that both begin warm.
    const std::size_t none = 0;
    if (!PollUntil([&] { return Jobs(loopScratch.Log()).size() > none; }, 60s, 100ms,
                   [&] { WriteAndClose(loopScratch.Drop() / "warm", 1); })) {
        std::fprintf(stderr, "the inotifywait loop did not start\n");
        return 1;
    }
    CloseToStartMs(toolScratch.Drop(), toolScratch.Log(), "warm");
    std::this_thread::sleep_for(500ms);  // a second warm file's job, if any, ends
    std::vector<double> toolMs;
    std::vector<double> loopMs;
    for (int run = 0; run < runs; ++run) {
        const std::string name = NumberedName("f", run, ".dat");
        std::this_thread::sleep_for(200ms);  // the tool deletes the last file and idles again
        toolMs.push_back(CloseToStartMs(toolScratch.Drop(), toolScratch.Log(), name));
        std::this_thread::sleep_for(200ms);
        loopMs.push_back(CloseToStartMs(loopScratch.Drop(), loopScratch.Log(), name));
    }
    Stop(tool);
    Stop(loop);
    const double toolMedian = Median(toolMs);
    const double loopMedian = Median(loopMs);
    std::printf("3. close to job start, --settle=0 against an inotifywait loop (%d runs):\n", runs);
    std::printf("  tool median %.2f ms (min %.2f, max %.2f)\n", toolMedian,
                *std::min_element(toolMs.begin(), toolMs.end()),
                *std::max_element(toolMs.begin(), toolMs.end()));
    std::printf("  inotifywait loop median %.2f ms (min %.2f, max %.2f)\n", loopMedian,
                *std::min_element(loopMs.begin(), loopMs.end()),
                *std::max_element(loopMs.begin(), loopMs.end()));
    std::printf("  ratio %.3f (target <= 2)\n", toolMedian / loopMedian);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--latency") == 0) {
        return Latency(21);  // the closes alone, as many as in the whole run
    }
    const int cpuFiles = quick ? 40 : 200;
    const int sleepFiles = quick ? 32 : 100;
    const int runs = quick ? 1 : 2;

    std::printf("1. %d files, a job of 200 ms CPU: drop to last job end (%d runs each)\n", cpuFiles,
                runs);
    std::fflush(stdout);
    PrintThroughput("--jobs=1 / xargs -P 1", Throughput(1, "cpu", 200, cpuFiles, runs));
    PrintThroughput("--jobs=2 / xargs -P 2", Throughput(2, "cpu", 200, cpuFiles, runs));

    std::printf("2. %d files, a job that sleeps 500 ms: drop to last job end (%d runs each)\n",
                sleepFiles, quick ? 1 : 3);
    PrintThroughput("--jobs=8 / xargs -P 8",
                    Throughput(8, "sleep", 500, sleepFiles, quick ? 1 : 3));

    return Latency(quick ? 5 : 21);
}
