// A subfolder that changes all the time (a job's scratch space, another
// program's cache) starts passes without end. Passes that learn from the
// change events that the drop folder's own entries are as they were list
// nothing: this must never keep a file from its job or a failed file from
// its retry.

#include <atomic>
#include <string>
#include <thread>

#include "system_fixture.h"

namespace {

// Writes one of a few files in `folder` every 10 ms until stopped.
class BusyFolder {
   public:
    explicit BusyFolder(const fs::path& folder)
        : thread_([this, folder] {
              for (unsigned i = 0; !stop_; ++i) {
                  WriteFile(folder / ("scratch-" + std::to_string(i % 20)), std::to_string(i));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~BusyFolder()
    {
        stop_ = true;
        thread_.join();
    }
    BusyFolder(const BusyFolder&) = delete;
    BusyFolder& operator=(const BusyFolder&) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::size_t RunsOf(const std::vector<JobRecord>& records, const fs::path& file)
{
    std::size_t runs = 0;
    for (const JobRecord& record : records) {
        runs += !record.arguments.empty() && record.arguments.back() == file.string() ? 1U : 0U;
    }
    return runs;
}

TEST_F(SystemTest, WhileASubfolderKeepsChangingFilesRunAndAFailureIsRetriedOnTime)
{
    fs::create_directory(drop / "sub");
    for (int i = 0; i < 200; ++i) {
        WriteFile(drop / (".kept-" + std::to_string(i)), "");  // never run
    }
    auto running = Start("1,-1,1", TEST_JOB, {}, 2);
    const BusyFolder busy(drop / "sub");

    WriteFile(drop / "good", "exit 0");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "good"); })) << running->Stderr();
    // Run, then again once each of its back-offs (1 s, then 2 s) has passed:
    // only a timer can start those passes, never the changes below.
    WriteFile(drop / "bad", "exit 3");
    EXPECT_TRUE(WaitUntil([&] { return RunsOf(Records(), drop / "bad") >= 3; }))
        << RunsOf(Records(), drop / "bad") << " runs; stderr:\n"
        << running->Stderr();
    WriteFile(drop / "later", "exit 0");
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(drop / "later"); })) << running->Stderr();
    Stop(*running);
    for (const JobRecord& record : Records()) {
        EXPECT_EQ(record.arguments.back().find("/sub/"), std::string::npos)
            << record.arguments.back();
    }
}

}  // namespace
