// The metrics file for Prometheus' node exporter, as its textfile collector
// reads it: there from the start, the jobs counted as they ran, the files by
// state, and down once the tool has ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system_fixture.h"

namespace {

using MetricsTest = SystemTest;

TEST_F(MetricsTest, TheFileCountsTheJobsAndFilesAndSaysWhenTheToolIsDown)
{
    const fs::path textfiles = root.path / "textfiles";
    fs::create_directory(textfiles);
    const fs::path metrics = textfiles / "skorvel.prom";
    auto running = StartWith({"--metrics-file=" + metrics.string(),
                              "--journal=" + (root.path / "journal.db").string(), "--retries=1",
                              TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    const std::string folder = "{folder=\"" + drop.string() + "\"";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(metrics); })) << running->Stderr();
    EXPECT_NE(ReadFile(metrics).find("skorvel_up" + folder + "} 1\n"), std::string::npos);

    WriteFile(drop / "one.txt", "exit 0");
    WriteFile(drop / "two.txt", "exit 0");
    WriteFile(drop / "bad.txt", "exit 3");
    const std::vector<std::string> wanted{
        "skorvel_jobs_total" + folder + ",outcome=\"succeeded\"} 2\n",
        "skorvel_jobs_total" + folder + ",outcome=\"failed\"} 1\n",
        "skorvel_files" + folder + ",state=\"failed\"} 1\n",
        "skorvel_files" + folder + ",state=\"running\"} 0\n",
        "skorvel_files" + folder + ",state=\"waiting\"} 0\n",
        "skorvel_job_duration_seconds_count" + folder + "} 3\n",
        "skorvel_job_duration_seconds_bucket" + folder + ",le=\"+Inf\"} 3\n",
    };
    std::string text;
    const bool counted = WaitUntil([&] {
        text = ReadFile(metrics);
        for (const std::string& line : wanted) {
            if (text.find(line) == std::string::npos) {
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(counted) << text << running->Stderr();
    Stop(*running);
    EXPECT_NE(ReadFile(metrics).find("skorvel_up" + folder + "} 0\n"), std::string::npos);
    // Only the file itself is left: its temporary names are gone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(textfiles)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"skorvel.prom"});
}

}  // namespace
