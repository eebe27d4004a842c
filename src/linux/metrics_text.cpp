/*
 * Builds the body of a metrics file in the text format. CountJob adds each judged job to a
 * JobMetrics: a count per outcome and, for jobs that ran, one histogram slot plus the run-time sum
 * and count. FormatMetrics then renders those counts, the file-state gauges and the up flag as
 * HELP/TYPE blocks in which every sample carries the escaped folder label. The histogram is stored
 * one slot per bound and made cumulative only while formatting.
 */
#include "linux/metrics_text.h"

#include <charconv>

namespace {

// Indexed by MetricOutcome's value, both in CountJob and in FormatMetrics' loop, so its order must
// follow the enum's.
constexpr std::array<const char*, static_cast<std::size_t>(MetricOutcome::Count)> OutcomeWords{
    "succeeded", "kept", "runs-again", "failed", "not-started", "not-run"};

// A label's value as the format has it: backslash, double quote and line
// feed escaped; every other byte as it is.
std::string LabelValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '"': escaped += "\\\""; break;
            case '\n': escaped += "\\n"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

// The shortest text that reads back as `value`: 0.1, not 0.10000000000000001.
std::string Number(double value)
{
    // The shortest round-trip form of any double fits in 32 characters, so the text ends where
    // to_chars stopped.
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), written.ptr);
}

void Describe(std::string& text, const char* name, const char* type, const char* help)
{
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

// One sample: `name{folder="...",extra} value`.
void Sample(std::string& text, const char* name, const std::string& folder,
            const std::string& extra, const std::string& value)
{
    text += name;
    text += "{folder=\"";
    text += folder;
    text += '"';
    if (!extra.empty()) {
        text += ',';
        text += extra;
    }
    text += "} ";
    text += value;
    text += '\n';
}

}  // namespace

void CountJob(JobMetrics& metrics, MetricOutcome outcome, bool ran, double seconds)
{
    ++metrics.jobs[static_cast<std::size_t>(outcome)];
    if (!ran) {
        return;
    }
    // Finds the first bound not below `seconds`: 0.3 passes 0.1 and lands in slot 1 (at most 0.5),
    // exactly 0.5 lands there too, and anything above 1800 goes to the last slot, the +Inf one.
    std::size_t bucket = 0;
    while (bucket < DurationBounds.size() && seconds > DurationBounds[bucket]) {
        ++bucket;
    }
    ++metrics.durations[bucket];
    metrics.secondsRun += seconds;
    ++metrics.ran;
}

std::string FormatMetrics(std::string_view folder, const JobMetrics& jobs, const FileGauges& files,
                          bool up)
{
    // Escaped once here and reused in every sample.
    const std::string where = LabelValue(folder);
    std::string text;
    Describe(text, "skorvel_jobs_total", "counter",
             "Jobs judged since the tool started, by outcome.");
    for (std::size_t i = 0; i < OutcomeWords.size(); ++i) {
        Sample(text, "skorvel_jobs_total", where, std::string("outcome=\"") + OutcomeWords[i] + '"',
               std::to_string(jobs.jobs[i]));
    }
    Describe(text, "skorvel_files", "gauge", "Files in the drop folder, by state.");
    const std::array<std::pair<const char*, unsigned long long>, 4> states{
        {{"waiting", files.waiting},
         {"running", files.running},
         {"backing_off", files.backingOff},
         {"failed", files.failed}}};
    for (const auto& [state, count] : states) {
        Sample(text, "skorvel_files", where, std::string("state=\"") + state + '"',
               std::to_string(count));
    }
    Describe(text, "skorvel_job_duration_seconds", "histogram", "How long the jobs ran.");
    // The running sum makes each le count cumulative: slots {2,1,0,...} give le="0.1" 2 and
    // le="0.5" 3, and the last, +Inf, equals jobs.ran, since each run adds to exactly one slot.
    unsigned long long atMost = 0;
    for (std::size_t i = 0; i <= DurationBounds.size(); ++i) {
        atMost += jobs.durations[i];
        const std::string bound = i < DurationBounds.size() ? Number(DurationBounds[i]) : "+Inf";
        Sample(text, "skorvel_job_duration_seconds_bucket", where, "le=\"" + bound + '"',
               std::to_string(atMost));
    }
    // Sum and count take no extra label, so Sample gets an empty extra and writes the folder
    // alone.
    Sample(text, "skorvel_job_duration_seconds_sum", where, {}, Number(jobs.secondsRun));
    Sample(text, "skorvel_job_duration_seconds_count", where, {}, std::to_string(jobs.ran));
    Describe(text, "skorvel_up", "gauge",
             "1 while the tool watches its drop folder, 0 once it ended.");
    Sample(text, "skorvel_up", where, {}, up ? "1" : "0");
    return text;
}
