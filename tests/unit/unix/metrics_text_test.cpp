// The metrics file's text, read as Prometheus reads its exposition format:
// every line a comment (HELP, TYPE) or one sample of a described family.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linux/metrics_text.h"

namespace {

const std::regex Name("[a-zA-Z_:][a-zA-Z0-9_:]*");
// Group 2 is the family name and group 3 the rest of the line; only the TYPE comments are
// recorded.
const std::regex Comment(R"(# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+))");
// Every sample must carry a braced label set, so a bare name fails. Label values may escape only
// backslash, quote and n. Groups: 1 the name, 2 the braces with their labels, 3 the value, which
// is a number, +Inf, -Inf or NaN.
const std::regex Sample(
    R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="(?:\\[\\"n]|[^"\\\n])*")"
    R"((?:,[a-zA-Z_][a-zA-Z0-9_]*="(?:\\[\\"n]|[^"\\\n])*")*\}) )"
    R"(([-+]?[0-9]+(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?|\+Inf|-Inf|NaN))");

// The samples of a metrics text by name and labels, after checking each line
// against the format; a line that breaks it fails the test.
std::map<std::string, std::string> ParseExposition(const std::string& text)
{
    // Keyed by the name and label text exactly as written, with the value's text.
    std::map<std::string, std::string> samples;
    std::map<std::string, std::string> types;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, Comment)) {
            if (match[1] == "TYPE") {
                EXPECT_TRUE(types.emplace(match[2], match[3]).second)
                    << "described twice: " << line;
            }
            continue;
        }
        if (!std::regex_match(line, match, Sample)) {
            ADD_FAILURE() << "not a sample: " << line;
            continue;
        }
        std::string family = match[1];
        // Histogram series are checked against their family. For example,
        // job_duration_seconds_bucket is reduced to job_duration_seconds, unless a TYPE names the
        // suffixed name itself.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string end = suffix;
            if (family.ends_with(end) && types.count(family) == 0) {
                family.erase(family.size() - end.size());
            }
        }
        // The family's TYPE line must come before its samples, since types only holds lines
        // already read.
        EXPECT_EQ(types.count(family), 1U) << "a sample before its TYPE: " << line;
        // The same name and labels twice counts as one series written twice.
        EXPECT_TRUE(samples.emplace(std::string(match[1]) + std::string(match[2]), match[3]).second)
            << "the same series twice: " << line;
    }
    // The format's last line must end in a line feed too.
    EXPECT_TRUE(text.ends_with("\n"));
    return samples;
}

TEST(MetricsText, EveryLineParsesAndTheNumbersAreTheJobsCounted)
{
    // The not-started job is passed false and is left out of the histogram: the count is 4. Its
    // buckets: 0.05 falls at 0.1, 0.5 at 0.5, 7 at 10, and 4000 only at +Inf. The sum is 0.05 +
    // 0.5 + 7 + 4000 = 4007.55.
    JobMetrics jobs;
    CountJob(jobs, MetricOutcome::Succeeded, true, 0.05);
    CountJob(jobs, MetricOutcome::Succeeded, true, 0.5);
    CountJob(jobs, MetricOutcome::Failed, true, 7);
    CountJob(jobs, MetricOutcome::Failed, true, 4000);
    CountJob(jobs, MetricOutcome::NotStarted, false, 0);
    // Gauges in order: waiting, running, backing_off, failed.
    const FileGauges files{118, 2, 3, 4};
    const std::map<std::string, std::string> samples =
        ParseExposition(FormatMetrics("/srv/in", jobs, files, true));

    const std::string in = R"(folder="/srv/in")";
    const std::vector<std::pair<std::string, std::string>> expected{
        {"skorvel_jobs_total{" + in + R"(,outcome="succeeded"})", "2"},
        {"skorvel_jobs_total{" + in + R"(,outcome="failed"})", "2"},
        {"skorvel_jobs_total{" + in + R"(,outcome="not-started"})", "1"},
        {"skorvel_jobs_total{" + in + R"(,outcome="kept"})", "0"},
        {"skorvel_files{" + in + R"(,state="waiting"})", "118"},
        {"skorvel_files{" + in + R"(,state="running"})", "2"},
        {"skorvel_files{" + in + R"(,state="backing_off"})", "3"},
        {"skorvel_files{" + in + R"(,state="failed"})", "4"},
        // Cumulative, as the format has buckets: at most 0.1 s, 0.5 s, ...
        {"skorvel_job_duration_seconds_bucket{" + in + R"(,le="0.1"})", "1"},
        {"skorvel_job_duration_seconds_bucket{" + in + R"(,le="0.5"})", "2"},
        {"skorvel_job_duration_seconds_bucket{" + in + R"(,le="10"})", "3"},
        {"skorvel_job_duration_seconds_bucket{" + in + R"(,le="1800"})", "3"},
        {"skorvel_job_duration_seconds_bucket{" + in + R"(,le="+Inf"})", "4"},
        {"skorvel_job_duration_seconds_count{" + in + "}", "4"},
        {"skorvel_job_duration_seconds_sum{" + in + "}", "4007.55"},
        {"skorvel_up{" + in + "}", "1"},
    };
    for (const auto& [series, value] : expected) {
        const auto found = samples.find(series);
        // Stops at the first missing series, so a lookup never reads past the map's end.
        ASSERT_NE(found, samples.end()) << series;
        EXPECT_EQ(found->second, value) << series;
    }
}

// A folder name with the format's special bytes stays one label value, and
// a tool that has ended says so.
TEST(MetricsText, AFolderNameIsEscapedAndAnEndedToolIsDown)
{
    const std::string text =
        FormatMetrics("/in/\"odd\\name\"\n", JobMetrics{}, FileGauges{}, false);
    const std::map<std::string, std::string> samples = ParseExposition(text);
    const auto up = samples.find(R"(skorvel_up{folder="/in/\"odd\\name\"\n"})");
    ASSERT_NE(up, samples.end()) << text;
    EXPECT_EQ(up->second, "0");
}

}  // namespace
