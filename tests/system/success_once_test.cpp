// A job whose success was recorded is never run again on the same content,
// however the tool ended between the success and its file's removal; a job
// the tool never saw end runs again, and says that it was interrupted.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journal_query.h"
#include "system_fixture.h"

namespace {

using SuccessOnceTest = SystemTest;

// Whether the process `pid` is gone, or is no more than a zombie: either way
// it holds no descriptor (the drop folder's lock) any longer.
bool ProcessGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const std::size_t state = line.rfind(')');
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

// A job that succeeds while taking away the tool's right to remove its file:
// the file stays. Started again with that right back, the tool removes it,
// in place of running its job a second time, and says so in one line.
TEST_F(SuccessOnceTest, ASuccessWhoseFileCouldNotBeRemovedIsRemovedAtTheNextStartNotRunAgain)
{
    // Root may remove any file: the tool runs as a user of its own.
    std::string whyNot;
    const std::optional<UserIds> user = EnsureTestUser("skorvel-test-tool", whyNot);
    if (!user) {
        GTEST_SKIP() << whyNot;
    }
    fs::permissions(root.path, fs::perms::all);
    ASSERT_EQ(chown(drop.c_str(), user->uid, user->gid), 0) << std::strerror(errno);
    for (const fs::path& program : {fs::path(SKORVEL_BINARY), fs::path(TEST_JOB)}) {
        if (!UserHasAccess(*user, program, X_OK)) {
            GTEST_SKIP() << "skorvel-test-tool cannot run " << program
                         << ": a folder on the way is not searchable by other users";
        }
    }
    const fs::path journal = root.path / "journal.db";
    const fs::path file = drop / "invoice.txt";
    WriteFile(file, "seal-folder " + drop.string());
    const std::vector<std::string> arguments{"--scan-at-start",
                                             "--journal=" + journal.string(),
                                             TEST_JOB,
                                             "1,-1,1",
                                             drop.string(),
                                             log.string(),
                                             "%~qf1"};
    ToolOptions tool;
    tool.runAs = user;
    {
        auto first = StartWith(arguments, tool);
        ASSERT_TRUE(WaitForJobLine(*first, file, "exit code 0, ", ", kept")) << first->Stderr();
        kill(first->Pid(), SIGTERM);
        EXPECT_EQ(first->WaitForExit(), 0) << first->Stderr();
    }
    ASSERT_TRUE(fs::exists(file));
    fs::permissions(drop, fs::perms::all);

    auto second = StartWith(arguments, tool);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(file); })) << second->Stderr();
    EXPECT_EQ(Records().size(), 1U) << "its job ran again:\n" << second->Stderr();
    // The line comes once the removal is in the journal, a moment after the
    // file has gone.
    ASSERT_TRUE(WaitUntil([&] {
        return second->Stderr().find(" finishing: job ") != std::string::npos;
    })) << second->Stderr();
    const std::string err = second->Stderr();
    const std::size_t line = err.find(" finishing: job 1 of " + file.string() + " succeeded at ");
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.substr(err.find('\n', line) - 13, 13), "; removed now") << err;
    EXPECT_EQ(Query(journal, "SELECT outcome, succeeded, attempt FROM jobs"),
              std::vector<std::string>{"deleted|1|1"});
    Stop(*second);
}

// A job cut short with the tool (killed from within the job itself) was never
// judged: at the next start it runs again, on the same content, and a line
// says that the one before was interrupted.
TEST_F(SuccessOnceTest, AJobCutShortWithTheToolRunsAgainAndALineSaysItWasInterrupted)
{
    const fs::path journal = root.path / "journal.db";
    const fs::path file = drop / "mail.txt";
    const fs::path killed = root.path / "killed";
    std::vector<std::string> arguments{
        "--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"};
    {
        auto first = StartWith(arguments);
        WriteFile(file, "kill-tool-once " + killed.string());
        EXPECT_EQ(first->WaitForExit(), std::nullopt) << "it was to be killed";
    }
    ASSERT_TRUE(fs::exists(killed));
    ASSERT_EQ(Records().size(), 1U);
    // The job holds the drop folder's lock until it has ended.
    ASSERT_TRUE(WaitUntil([&] { return ProcessGone(Records()[0].pid); }));

    arguments.insert(arguments.begin(), "--scan-at-start");
    auto second = StartWith(arguments);
    ASSERT_TRUE(WaitForJobLine(*second, file, "exit code 0, ", ", deleted")) << second->Stderr();
    EXPECT_EQ(Records().size(), 2U);
    const std::string err = second->Stderr();
    EXPECT_NE(err.find(" " + file.string() + ": job 1, started at "), std::string::npos) << err;
    EXPECT_NE(err.find(", was interrupted: the tool ended while it ran; it runs again\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Query(journal, "SELECT outcome, attempt FROM jobs ORDER BY id"),
              (std::vector<std::string>{"interrupted|1", "deleted|2"}));
    Stop(*second);
}

// A tmpfs of its own, made full once the tool has started.
class FullDiskTest : public SystemTest {
   protected:
    fs::path small;

    void SetUp() override
    {
        SystemTest::SetUp();
        small = root.path / "small";
        fs::create_directory(small);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs of 1 MB: " << std::strerror(errno)
                         << " (needs root, or CAP_SYS_ADMIN)";
        }
        mounted_ = true;
    }

    void TearDown() override
    {
        if (mounted_) {
            umount2(small.c_str(), MNT_DETACH);
        }
        SystemTest::TearDown();
    }

    // Writes into the tmpfs until nothing more fits.
    void Fill() const
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }

   private:
    bool mounted_ = false;
};

// On a full disk no success can be recorded: each file whose job succeeded
// is kept, not deleted, the tool goes on, and one line says so once.
TEST_F(FullDiskTest, AFileWhoseSuccessCannotBeRecordedIsKeptAndTheToolSaysSoOnce)
{
    const fs::path journal = small / "journal.db";
    auto running = StartWith({"--journal=" + journal.string(), TEST_JOB, "1,-1,1", drop.string(),
                              log.string(), "%~qf1"});
    Fill();
    const std::vector<fs::path> files{drop / "one.txt", drop / "two.txt"};
    for (const fs::path& file : files) {
        WriteFile(file, "exit 0");
        ASSERT_TRUE(WaitForJobLine(*running, file, "exit code 0, ", ", kept")) << running->Stderr();
    }
    for (const fs::path& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    EXPECT_EQ(Records().size(), files.size()) << "a kept file ran again";
    const std::string err = running->Stderr();
    const std::string told = " the journal cannot be written (";
    ASSERT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find(told), err.rfind(told)) << "told more than once:\n" << err;
    Stop(*running);
}

}  // namespace
