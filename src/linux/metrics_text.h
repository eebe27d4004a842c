// The tool's metrics in the text format that Prometheus' node exporter reads
// from its textfile folder: what a metrics file holds (see metrics_file.h).
//
//   # HELP skorvel_jobs_total Jobs judged since the tool started, by outcome.
//   # TYPE skorvel_jobs_total counter
//   skorvel_jobs_total{folder="/srv/in",outcome="succeeded"} 3
//   ...
//   skorvel_files{folder="/srv/in",state="waiting"} 118
//   skorvel_job_duration_seconds_bucket{folder="/srv/in",le="0.1"} 2
//   skorvel_up{folder="/srv/in"} 1
//
// Every series carries the drop folder, so that the files of several tools
// in one textfile folder never name the same series.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// How the jobs judged so far ended, in the words of the outcome label.
enum class MetricOutcome : std::size_t {
    Succeeded,   // its file deleted, or moved away by the job
    Kept,        // succeeded, but its file stays (changed again, or undeletable)
    RunsAgain,   // succeeded, but its file changed meanwhile: the new content runs
    Failed,      // its exit code lay in the failure range, or none could be read
    NotStarted,  // it could not be started
    NotRun,      // its command line could not be formed
    Count
};

// The upper bounds of the run-time histogram's buckets, in seconds; +Inf
// follows them.
inline constexpr std::array<double, 9> DurationBounds{0.1, 0.5, 1, 5, 10, 30, 60, 300, 1800};

struct JobMetrics {
    std::array<unsigned long long, static_cast<std::size_t>(MetricOutcome::Count)> jobs{};
    // Jobs that ran at most each bound long (not cumulative: the text adds up).
    std::array<unsigned long long, DurationBounds.size() + 1> durations{};
    double secondsRun = 0;
    unsigned long long ran = 0;
};

// Counts a judged job; `seconds` counts only where it ran.
void CountJob(JobMetrics& metrics, MetricOutcome outcome, bool ran, double seconds);

// The drop folder's files by state, as the tool sees them now.
struct FileGauges {
    unsigned long long waiting = 0;
    unsigned long long running = 0;
    unsigned long long backingOff = 0;
    unsigned long long failed = 0;
};

// The whole text of a metrics file; `up`: the tool still watches.
std::string FormatMetrics(std::string_view folder, const JobMetrics& jobs, const FileGauges& files,
                          bool up);
