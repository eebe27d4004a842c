// What the journal costs: the tool over many files dropped at once, one job
// at a time (/bin/true, --settle=0, --quiet), three ways side by side in one
// run: --journal=none, a journal with the default --journal-sync=normal, and
// --journal-sync=full. The journals are files of the run's temporary folder
// (on the same disk as the default state folder here), so that their size
// can be read once the tool has ended. For each way:
//   - the time from the first file's move into the folder to the folder being
//     empty, and the tool's own CPU time over it (scheduler statistics; the
//     jobs are processes of their own), with the ratios journal / none
//     (target 1.05 x) and full / none;
//   - the journal's size once the tool has ended (it folds its log into the
//     database as it closes), per job.
// All of it twice: on the machine as it is, and beside a busy loop for each
// core. The three ways take turns in a different order in each run, so that
// a change in the machine's load falls on each; figures are medians.
//
// Usage: skorvel_journal_bench [--quick] [--runs=N] [FILES]
//        (--quick: 1,000 files, one run; without: 10,000 files, 3 runs)

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"

using namespace bench;

namespace {

constexpr const char* Job = "/bin/true";

enum Way : std::size_t { NoJournal, Normal, Full, WayCount };

constexpr std::array<const char*, WayCount> WayNames = {"--journal=none", "journal (normal)",
                                                        "--journal-sync=full"};

struct Run {
    double ms = 0;           // first move to an empty folder
    double cpuMs = 0;        // the tool's own over the same span
    double bytesPerJob = 0;  // the journal's size once the tool ended, per job
};

// The size of `path`, 0 where there is none.
double SizeOf(const fs::path& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size);
}

Run ToolRun(int files, Way way)
{
    const ManyFiles scratch("skorvel-journal-bench", files);
    const fs::path journal = scratch.folder.path / "bench.journal";
    std::vector<std::string> words = {SKORVEL_BINARY, "--quiet", "--settle=0"};
    words.push_back(way == NoJournal ? std::string("--journal=none")
                                     : "--journal=" + journal.string());
    if (way == Full) {
        words.emplace_back("--journal-sync=full");
    }
    const EmptiedIn emptied = RunUntilEmpty(scratch, words);
    Run run;
    run.ms = emptied.ms;
    run.cpuMs = emptied.cpuNs / 1e6;
    // After a clean end the log is folded in and removed; should one be left,
    // it is counted too.
    run.bytesPerJob =
        (SizeOf(journal) + SizeOf(journal.string() + "-wal")) / static_cast<double>(files);
    return run;
}

struct Figures {
    std::array<std::vector<double>, WayCount> ms, cpuMs, bytesPerJob;
};

Figures Measure(int files, int runs, const char* condition)
{
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        std::printf("%s, run %d:", condition, run + 1);
        for (std::size_t turn = 0; turn < WayCount; ++turn) {
            const auto way = static_cast<Way>((turn + static_cast<std::size_t>(run)) % WayCount);
            const Run r = ToolRun(files, way);
            figures.ms[way].push_back(r.ms);
            figures.cpuMs[way].push_back(r.cpuMs);
            figures.bytesPerJob[way].push_back(r.bytesPerJob);
            std::printf(" %s %.0f ms (CPU %.0f ms);", WayNames[way], r.ms, r.cpuMs);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return figures;
}

void PrintTable(const Figures& figures, int files, int runs, const char* condition)
{
    std::array<double, WayCount> ms{}, cpu{}, bytes{};
    for (std::size_t way = 0; way < WayCount; ++way) {
        ms[way] = Median(figures.ms[way]);
        cpu[way] = Median(figures.cpuMs[way]);
        bytes[way] = Median(figures.bytesPerJob[way]);
    }
    std::printf(
        "\n%s: %d files at once, one job at a time (%s, --settle=0), median of %d run(s):\n",
        condition, files, Job, runs);
    std::printf(
        "| What | --journal=none | journal (normal) | --journal-sync=full | "
        "journal / none | full / none |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| first move to an empty folder | %.0f ms | %.0f ms | %.0f ms | %.3f | %.3f |\n",
                ms[NoJournal], ms[Normal], ms[Full], ms[Normal] / ms[NoJournal],
                ms[Full] / ms[NoJournal]);
    std::printf("| per job | %.3f ms | %.3f ms | %.3f ms | | |\n", ms[NoJournal] / files,
                ms[Normal] / files, ms[Full] / files);
    std::printf("| the tool's own CPU | %.0f ms | %.0f ms | %.0f ms | %.3f | %.3f |\n",
                cpu[NoJournal], cpu[Normal], cpu[Full], cpu[Normal] / cpu[NoJournal],
                cpu[Full] / cpu[NoJournal]);
    std::printf("| the tool's own CPU per job | %.0f us | %.0f us | %.0f us | | |\n",
                cpu[NoJournal] * 1e3 / files, cpu[Normal] * 1e3 / files, cpu[Full] * 1e3 / files);
    std::printf("| the journal's size per job | | %.0f bytes | %.0f bytes | | |\n", bytes[Normal],
                bytes[Full]);
}

}  // namespace

int main(int argc, char** argv)
{
    int files = 10000;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            files = 1000;
            runs = 1;
        } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::atoi(argv[i] + 7);
        } else {
            files = std::atoi(argv[i]);
        }
    }
    if (files < 1 || runs < 1) {
        std::fprintf(stderr, "usage: skorvel_journal_bench [--quick] [--runs=N] [FILES]\n");
        return 2;
    }
    const Figures quiet = Measure(files, runs, "quiet");
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string loaded = "beside " + std::to_string(cores) + " busy loops";
    Figures busy;
    {
        const BusyLoops loops(static_cast<int>(cores));
        busy = Measure(files, runs, loaded.c_str());
    }
    PrintTable(quiet, files, runs, "quiet");
    PrintTable(busy, files, runs, loaded.c_str());
    return 0;
}
