// Jobs' output and time, and the lines an operator reads: each job's output
// as lines of its file (escaped, long lines cut, a flood neither holding the
// job nor crowding out the tool's own lines), --job-output=inherit, a job
// stopped at its --timeout with every process it started, the lines at start,
// stop and for a file held long, and --log-format=json.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "journal_query.h"
#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int RefusedExitCode = 2;

class JobOutputTest : public SystemTest {
   protected:
    // Starts skorvel with `options` on /bin/sh running `script` with the
    // file's full path as $1.
    std::unique_ptr<RunningTool> StartScript(const std::vector<std::string>& options,
                                             const std::string& script,
                                             const ToolOptions& tool = {})
    {
        std::vector<std::string> arguments = options;
        for (const std::string& word :
             {std::string("/bin/sh"), std::string("1,-1,1"), drop.string(), std::string("-c"),
              script, std::string("sh"), std::string("%1")}) {
            arguments.push_back(word);
        }
        return StartWith(arguments, tool);
    }
};

// The bytes that process `pid` has read so far (/proc/PID/io), or -1.
long long BytesRead(pid_t pid)
{
    std::istringstream io(ReadFile("/proc/" + std::to_string(pid) + "/io"));
    std::string key;
    long long bytes = -1;
    while (io >> key >> bytes) {
        if (key == "rchar:") {
            return bytes;
        }
    }
    return -1;
}

// Waits until `condition` holds, for as long as process `pid` goes on reading:
// false once a whole Deadline passes in which it read nothing.
bool WaitWhileReading(pid_t pid, const std::function<bool()>& condition)
{
    for (long long read = BytesRead(pid);;) {
        if (WaitUntil(condition)) {
            return true;
        }
        const long long now = BytesRead(pid);
        if (now <= read) {
            return false;
        }
        read = now;
    }
}

// The job line of `file` in `err`, or empty.
std::string JobLineOf(const std::string& err, const fs::path& file)
{
    return StampedLineWith(err, " " + file.string() + ": ");
}

TEST_F(JobOutputTest, OutputBecomesLinesOfItsFileEscapedAndCutBeforeItsJobLine)
{
    auto tool = StartScript({}, R"(printf 'plain\nbin\001\033[2J\000end\r\n'
head -c 5000 /dev/zero | tr '\0' y; echo
echo to-stderr >&2
printf 'no line feed at the end')");
    const fs::path file = drop / "a.txt";
    WriteFile(file, "x");
    ASSERT_TRUE(WaitForJobLine(*tool, file, "exit code 0, ", ", deleted")) << tool->Stderr();
    const std::string err = tool->Stderr();
    const std::string prefix = " " + file.string() + "| ";
    const std::vector<std::string> expected = {
        prefix + "plain\n", prefix + "bin\\x01\\x1b[2J\\x00end\n",
        prefix + std::string(2048, 'y') + " [line cut]\n", prefix + "to-stderr\n",
        prefix + "no line feed at the end\n"};
    std::size_t at = 0;
    for (const std::string& line : expected) {
        const std::size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << err;
        EXPECT_FALSE(StampedLineWith(err.substr(found - LineStampLength), line).empty());
        at = found + line.size();
    }
    EXPECT_GE(err.find(JobLineOf(err, file)), at) << "the job line came before its output";
    for (const char c : err) {
        EXPECT_TRUE(c == '\n' || !std::iscntrl(static_cast<unsigned char>(c)))
            << "a raw control byte " << int(c);
    }
    Stop(*tool);
}

TEST_F(JobOutputTest, InheritLetsTheJobWriteStraightToTheToolsOutput)
{
    auto tool = StartScript({"--job-output=inherit"}, R"(printf 'raw\033[0m output\n' >&2)");
    const fs::path file = drop / "a.txt";
    WriteFile(file, "x");
    ASSERT_TRUE(WaitForJobLine(*tool, file, "exit code 0, ", ", deleted")) << tool->Stderr();
    const std::string err = tool->Stderr();
    EXPECT_NE(err.find("\nraw\033[0m output\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("| raw"), std::string::npos) << err;
    Stop(*tool);
}

// A job that writes far more than anyone reads: a pipe that nobody drains
// stands for a stuck log reader. The job still ends and its file goes, and
// once the reader reads again the tool's own lines are there, with a line
// that counts what was dropped of the job's.
TEST_F(JobOutputTest, AFloodOfOutputNeitherHoldsTheJobNorCrowdsOutTheToolsLines)
{
    std::array<int, 2> pipe{};
    ASSERT_EQ(pipe2(pipe.data(), O_CLOEXEC), 0);
    ToolOptions options;
    options.stderrDescriptor = pipe[1];
    auto tool =
        StartScript({}, "yes 'a line of the job that floods its output' | head -n 300000", options);
    close(pipe[1]);
    const fs::path file = drop / "flood.txt";
    WriteFile(file, "x");
    // The flood lasts as long as the tool takes to read it, which a sanitizer
    // build on a busy machine makes many times longer than a fast one: the
    // wait goes on while the tool still reads. A tool that held the job would
    // read nothing more.
    EXPECT_TRUE(WaitWhileReading(tool->Pid(), [&] { return !fs::exists(file); }))
        << "the job never ended";
    fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    std::string err;
    const auto drain = [&] {
        std::array<char, 65536> piece{};
        for (ssize_t got = 0; (got = read(pipe[0], piece.data(), piece.size())) > 0;) {
            err.append(piece.data(), static_cast<std::size_t>(got));
        }
        return err;
    };
    EXPECT_TRUE(WaitUntil([&] { return !JobLineOf(drain(), file).empty(); })) << err.size();
    EXPECT_NE(JobLineOf(err, file).find(": exit code 0, "), std::string::npos);
    EXPECT_NE(err.find(" lines dropped\n"), std::string::npos);
    WriteFile(drop / "close!", "");
    EXPECT_TRUE(WaitUntil([&] { return drain().find(" stopped by close! ") != std::string::npos; }))
        << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    EXPECT_EQ(tool->WaitForExit(), 0);
    close(pipe[0]);
}

// A job past its time-out is stopped with every process of its group, and
// judged a failure whatever it exits with: its file stays.
TEST_F(JobOutputTest, AJobPastItsTimeoutIsStoppedWithItsChildrenAndItsFileKept)
{
    const fs::path childFile = root.path / "child.pid";
    const struct {
        const char* what;
        std::string script;
    } rows[] = {
        {"sleeps", "sleep 60"},
        {"exits 0 on SIGTERM", "trap 'exit 0' TERM; sleep 60 & wait"},
        {"a child that ignores SIGTERM",
         "sh -c 'trap \"\" TERM; sleep 60; sleep 60' & echo $! > " + childFile.string() + "; wait"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(childFile);
        auto tool = StartScript({"--timeout=1"}, row.script);
        const fs::path file = drop / "slow.txt";
        WriteFile(file, "x");
        ASSERT_TRUE(WaitForJobLine(
            *tool, file, "exit code unknown: it timed out after 1 s and was stopped, ", ", kept"))
            << tool->Stderr();
        EXPECT_TRUE(fs::exists(file));
        const std::string err = tool->Stderr();
        EXPECT_NE(err.find("\n    did not report an exit code: it timed out after 1 s and was "
                           "stopped.\n    The file " +
                           file.string() + " will not be removed.\n"),
                  std::string::npos)
            << err;
        if (fs::exists(childFile)) {
            const pid_t child = std::stoi(ReadFile(childFile));
            EXPECT_FALSE(IsAlive(child)) << "the job's child " << child << " outlived it";
        }
        kill(tool->Pid(), SIGTERM);
        EXPECT_EQ(tool->WaitForExit(), 0);
        fs::remove(file);
    }
}

TEST_F(JobOutputTest, MalformedValuesAreRefusedWithOneLineAndNeverStart)
{
    for (const char* option :
         {"--timeout=0", "--timeout=5s", "--job-output=pipe", "--log-format=xml", "--job-output",
          "--timeout=", "--settle=-1", "--settle=0.5", "--jobs=257", "--jobs=two",
          "--jobs=", "--journal-sync=fast"}) {
        SCOPED_TRACE(option);
        ToolOptions options;
        options.stderrFile = root.path / (std::string("refused") + option + ".txt");
        RunningTool tool({option, TEST_JOB, "1,-1,1", drop.string(), log.string(), "%1"}, root.path,
                         options);
        EXPECT_EQ(tool.WaitForExit(), RefusedExitCode);
        const std::string err = tool.Stderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("skorvel: ", 0), 0U) << err;
        EXPECT_EQ(err.find(" watching "), std::string::npos) << err;
    }
}

TEST_F(JobOutputTest, StartAndStopLinesSayWhatRanAndWhy)
{
    auto tool = StartScript({"--timeout=30", "--include=*.txt"}, "exit $(cat \"$1\")");
    const std::string start = StampedLineWith(tool->Stderr(), " started: ");
    EXPECT_NE(start.find(" skorvel "), std::string::npos) << start;
    for (const std::string& piece : std::vector<std::string>{
             "program /bin/sh", "exit codes 1 to 4294967295 fail", "priority normal",
             "folder " + drop.string(), "settling side by side (500 ms)",
             "options --timeout=30 --include=*.txt"}) {
        EXPECT_NE(start.find(piece), std::string::npos) << piece << " in " << start;
    }
    WriteFile(drop / "good.txt", "0");
    WriteFile(drop / "bad.txt", "3");
    ASSERT_TRUE(WaitForJobLine(*tool, drop / "bad.txt", "exit code 3, ", ", kept"));
    ASSERT_TRUE(WaitForJobLine(*tool, drop / "good.txt", "exit code 0, ", ", deleted"));
    fs::remove(drop / "bad.txt");  // run no more
    kill(tool->Pid(), SIGTERM);
    EXPECT_EQ(tool->WaitForExit(), 0);
    const std::string err = tool->Stderr();
    EXPECT_NE(StampedLineWith(err,
                              " stopped by SIGTERM (exit status 0): 2 jobs ran, 1 succeeded, "
                              "1 failed\n")
                  .size(),
              0U)
        << err;
}

TEST_F(JobOutputTest, AFileHeldLongIsToldOfOnce)
{
    auto tool = Start();
    const fs::path file = drop / "big.iso";
    {
        const int writer = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(writer, 0);
        ASSERT_TRUE(WaitUntil([&] {
            return tool->Stderr().find(": held open by another process for 5 s") !=
                   std::string::npos;
        })) << tool->Stderr();
        std::this_thread::sleep_for(2s);
        close(writer);
    }
    ASSERT_TRUE(WaitForJobLine(*tool, file, "exit code 0, ", ", deleted"));
    const std::string err = tool->Stderr();
    const std::string held = " " + file.string() +
                             ": held open by another process for 5 s; it runs once it is let go "
                             "and has settled\n";
    EXPECT_FALSE(StampedLineWith(err, held).empty()) << err;
    EXPECT_EQ(err.find(held), err.rfind(held)) << "told more than once:\n" << err;
    Stop(*tool);
}

// A validator of just what the JSON form writes: one object of strings and
// numbers on a line.
class JsonLine {
   public:
    explicit JsonLine(std::string_view text) : text_(text) {}

    // True when the line is one object; its keys into `keys`.
    bool IsObject(std::vector<std::string>& keys)
    {
        if (!Take('{')) {
            return false;
        }
        do {
            std::string key;
            if (!String(&key) || !Take(':') || !Value()) {
                return false;
            }
            keys.push_back(key);
        } while (Take(','));
        return Take('}') && at_ == text_.size();
    }

   private:
    bool Take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool String(std::string* out)
    {
        if (!Take('"')) {
            return false;
        }
        while (at_ < text_.size() && text_[at_] != '"') {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at_;
                if (at_ >= text_.size() ||
                    std::string_view("\"\\/bfnrtu").find(text_[at_]) == std::string_view::npos) {
                    return false;
                }
                if (text_[at_] == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (++at_ >= text_.size() ||
                            !std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
                            return false;
                        }
                    }
                }
            } else if (out != nullptr) {
                *out += static_cast<char>(c);
            }
            ++at_;
        }
        return Take('"');
    }

    bool Value()
    {
        if (at_ < text_.size() && text_[at_] == '"') {
            return String(nullptr);
        }
        const std::size_t begin = at_;
        while (at_ < text_.size() &&
               std::string_view("0123456789.-").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        return at_ > begin;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

TEST_F(JobOutputTest, InTheJsonFormEveryLineIsOneObject)
{
    auto tool =
        StartScript({"--log-format=json"}, R"(printf 'says "hi"\033[1m\n'; exit $(cat "$1"))");
    WriteFile(drop / "bad\x1b.txt", "3");  // refused: no command line carries it
    WriteFile(drop / "bad.txt", "3");
    WriteFile(drop / "good.txt", "0");
    ASSERT_TRUE(WaitUntil([&] {
        return tool->Stderr().find(R"("outcome":"deleted")") != std::string::npos &&
               tool->Stderr().find(R"("exit_code":3)") != std::string::npos;
    })) << tool->Stderr();
    fs::remove(drop / "bad\x1b.txt");
    fs::remove(drop / "bad.txt");
    WriteFile(drop / "close!", "");
    EXPECT_EQ(tool->WaitForExit(), 0);
    const std::string err = tool->Stderr();
    std::set<std::string> events;
    std::size_t begin = 0;
    for (std::size_t end = err.find('\n'); end != std::string::npos;
         begin = end + 1, end = err.find('\n', begin)) {
        const std::string_view line(err.data() + begin, end - begin);
        std::vector<std::string> keys;
        ASSERT_TRUE(JsonLine(line).IsObject(keys)) << line;
        ASSERT_GE(keys.size(), 3U) << line;
        EXPECT_EQ(keys[0], "time");
        EXPECT_EQ(keys[1], "event");
        EXPECT_EQ(keys.back(), "text");
        const std::size_t event = line.find(R"("event":")") + 9;
        events.insert(std::string(line.substr(event, line.find('"', event) - event)));
    }
    EXPECT_EQ(begin, err.size()) << "the last line was not ended";
    EXPECT_EQ(events,
              (std::set<std::string>{"start", "watching", "output", "notice", "job", "stop"}));
    EXPECT_NE(
        err.find(R"("file":")" + (drop / "good.txt").string() + R"(","exit_code":0,"duration":)"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find(R"("text":"says \"hi\"\u001b[1m")"), std::string::npos) << err;
    // A notice names the file by its full path, as the job's lines do.
    for (const char* name : {R"(/bad\u001b.txt")", R"(/bad.txt","text":"Error! )"}) {
        EXPECT_NE(err.find(R"("event":"notice","file":")" + drop.string() + name),
                  std::string::npos)
            << name << " in\n"
            << err;
    }
}

// `size` bytes as the test job's verb "output" writes them.
std::string TestJobOutput(std::size_t size)
{
    std::string output(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        output[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    }
    return output;
}

// The JSON job line of `file` in `err`, less its line feed; empty: none.
std::string JsonJobLineOf(const std::string& err, const fs::path& file)
{
    const std::size_t at = err.find(R"("event":"job","file":")" + file.string() + '"');
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin = err.rfind('\n', at) + 1;  // npos + 1: the first line
    return err.substr(begin, err.find('\n', at) - begin);
}

// The end of each job's output, as it came, is in its journal row where the
// tool reads the output: exactly the last 4096 bytes of a long one, all of a
// short one, none where the job wrote nothing. A failed job's JSON line
// carries it too, there for whoever looks into the failure; a job that
// succeeded has no need of it there.
TEST_F(JobOutputTest, TheEndOfAJobsOutputIsInItsRowAndInTheJsonLineOfAFailure)
{
    const fs::path journal = root.path / "state" / "journal.db";
    fs::create_directory(journal.parent_path());
    auto tool =
        StartWith({"--job-output=lines", "--log-format=json", "--journal=" + journal.string(),
                   TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    const struct {
        const char* name;
        std::size_t written;
        int exitCode;
        bool tailInLine;
    } jobs[] = {
        {"long-failure.txt", 10'000, 3, true},
        {"short-failure.txt", 300, 3, true},
        {"silent-failure.txt", 0, 3, false},
        {"long-success.txt", 5'000, 0, false},
    };
    for (const auto& job : jobs) {
        WriteFile(drop / job.name,
                  "output " + std::to_string(job.written) + " " + std::to_string(job.exitCode));
    }
    ASSERT_TRUE(WaitUntil([&] {
        const std::string err = tool->Stderr();
        return std::all_of(std::begin(jobs), std::end(jobs), [&](const auto& job) {
            return !JsonJobLineOf(err, drop / job.name).empty();
        });
    })) << tool->Stderr();
    const std::string err = tool->Stderr();
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        const std::string output = TestJobOutput(job.written);
        const std::string tail =
            output.substr(output.size() - std::min<std::size_t>(output.size(), 4096));
        const std::string line = JsonJobLineOf(err, drop / job.name);
        std::vector<std::string> keys;
        ASSERT_TRUE(JsonLine(line).IsObject(keys)) << line;
        EXPECT_NE(line.find(R"("exit_code":)" + std::to_string(job.exitCode)), std::string::npos)
            << line;
        if (job.tailInLine) {
            std::string escaped;
            for (const char c : tail) {
                escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            }
            EXPECT_NE(line.find(R"(,"output_tail":")" + escaped + R"(","text":")"),
                      std::string::npos)
                << line;
        } else {
            EXPECT_EQ(std::count(keys.begin(), keys.end(), "output_tail"), 0) << line;
        }
        // What the journal keeps, read back whole: a NULL and an empty text
        // are told apart. A failure may have run again after its back-off:
        // its first row is the one read.
        EXPECT_EQ(Query(journal,
                        "SELECT output_tail IS NULL, coalesce(output_tail, '') FROM jobs "
                        "WHERE file = '" +
                            (drop / job.name).string() + "' ORDER BY id LIMIT 1"),
                  std::vector<std::string>{(job.written == 0 ? "1|" : "0|") + tail});
    }
    Stop(*tool);
}

// Where the job writes straight to the tool's output, the tool reads none of
// it: the row has no output tail, nor has the failed job's line.
TEST_F(JobOutputTest, InheritedOutputLeavesNoTailInTheRowOrTheJsonLine)
{
    const fs::path journal = root.path / "state" / "journal.db";
    fs::create_directory(journal.parent_path());
    auto tool =
        StartWith({"--job-output=inherit", "--log-format=json", "--journal=" + journal.string(),
                   TEST_JOB, "1,-1,1", drop.string(), log.string(), "%~qf1"});
    const fs::path file = drop / "failure.txt";
    WriteFile(file, "output 5000 3");
    ASSERT_TRUE(WaitUntil([&] { return !JsonJobLineOf(tool->Stderr(), file).empty(); }))
        << tool->Stderr();
    const std::string line = JsonJobLineOf(tool->Stderr(), file);
    EXPECT_NE(line.find(R"("exit_code":3)"), std::string::npos) << line;
    EXPECT_EQ(line.find("output_tail"), std::string::npos) << line;
    // Rows, and none with a tail: it may have run again after its back-off.
    EXPECT_EQ(Query(journal, "SELECT count(*) > 0, count(output_tail) FROM jobs"),
              std::vector<std::string>{"1|0"});
    Stop(*tool);
}

}  // namespace
