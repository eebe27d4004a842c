// The tool's standard error is a pipe or a socket whose reader stops reading,
// as under `skorvel ... 2>&1 | less` or a stuck log shipper: the tool must go
// on running files, end on `close!` and on SIGTERM, and what the reader gets
// once it reads again is whole lines, with a line that counts those dropped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

// Failing files enough for their job lines and notices (about 1 KiB a file)
// to fill a 64 KiB pipe and the tool's 256 KiB backlog behind it, and more.
constexpr int FailingFiles = 400;
// What each failing file's job leaves: its job line and a notice of four lines.
constexpr std::size_t LinesPerFailure = 5;

enum class Sink { Pipe, StreamSocket };

const char* SinkName(Sink sink)
{
    switch (sink) {
        case Sink::Pipe: return "Pipe";
        case Sink::StreamSocket: return "StreamSocket";
    }
    return "?";
}

std::string SinkTestName(const ::testing::TestParamInfo<Sink>& sink)
{
    return SinkName(sink.param);
}

// The tool's end and the test's end of its standard error.
struct Channel {
    int toolEnd = -1;
    int readEnd = -1;

    explicit Channel(Sink sink)
    {
        std::array<int, 2> fds{-1, -1};
        if (sink == Sink::StreamSocket) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), 0);
            // Small, so that it fills as soon as a pipe would.
            const int bytes = 16 * 1024;
            setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        } else {
            EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
        }
        readEnd = fds[0];
        toolEnd = fds[1];
    }
    ~Channel()
    {
        CloseToolEnd();
        close(readEnd);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Once the tool has it: the reader then sees the end when the tool and its jobs are gone.
    void CloseToolEnd()
    {
        if (toolEnd >= 0) {
            close(toolEnd);
            toolEnd = -1;
        }
    }
};

// Reads `fd` on a thread of its own until every writer has closed it (or the
// test ends).
class Reader {
   public:
    explicit Reader(int fd) : thread_([this, fd] { Read(fd); }) {}
    ~Reader()
    {
        stop_ = true;
        thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::string Text()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    bool AtEnd() const
    {
        return atEnd_;
    }

   private:
    void Read(int fd)
    {
        std::array<char, 65536> buffer{};
        while (!stop_) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got <= 0) {
                atEnd_ = got == 0;
                if (atEnd_) {
                    return;
                }
                continue;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

    std::mutex mutex_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> atEnd_{false};
    std::thread thread_;
};

// Reads what `fd` holds up to the end, once the tool and its jobs are gone.
std::string ReadToEnd(int fd)
{
    Reader reader(fd);
    EXPECT_TRUE(WaitUntil([&] { return reader.AtEnd(); }));
    return reader.Text();
}

// True once process `pid` is stopped (by SIGSTOP).
bool IsStopped(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

const std::regex DroppedLine("[^ ]+ ([0-9]+) lines dropped");

// Every line begins with the time (and a blank) or with the indent of a
// notice's further lines, and the text ends with a line feed: no line was cut
// short or had another written into it. Gives the lines dropped, as counted
// by the lines that say so, and the lines there are.
void ExpectWholeLines(const std::string& err, std::size_t& dropped, std::size_t& lines)
{
    dropped = 0;
    lines = 0;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n') << "the last line was cut";
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos) {
            end = err.size();
        }
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        const bool stamped = line.size() > LineStampLength && line[LineStampLength] == ' ' &&
                             std::regex_match(line.substr(0, LineStampLength), LineStamp);
        EXPECT_TRUE(stamped || line.rfind(NoticeLineIndent, 0) == 0)
            << "not a whole line: " << line;
        std::smatch count;
        if (stamped && std::regex_match(line, count, DroppedLine)) {
            dropped += std::stoul(count[1]);
        } else {
            ++lines;
        }
    }
}

// The text after the start line, which comes first.
std::string AfterStartLine(const std::string& err)
{
    EXPECT_NE(err.substr(0, err.find('\n')).find(" started: program "), std::string::npos) << err;
    return err.substr(err.find('\n') + 1);
}

class BlockedStandardErrorTest : public SystemTest, public ::testing::WithParamInterface<Sink> {
   protected:
    std::optional<Channel> channel;
    ToolOptions tool;
    std::set<pid_t> cutShort;  // jobs not yet judged when their files were taken away

    void SetUp() override
    {
        SystemTest::SetUp();
        channel.emplace(GetParam());
        tool.stderrDescriptor = channel->toolEnd;
    }

    // Waits until `condition` holds for as long as jobs keep running: a slow
    // machine (a sanitizer build) takes longer, a tool that has stopped runs
    // no job for Deadline.
    bool WaitWhileJobsRun(const std::function<bool()>& condition) const
    {
        for (std::size_t ran = Records().size();;) {
            if (WaitUntil(condition)) {
                return true;
            }
            const std::size_t now = Records().size();
            if (now == ran) {
                return false;
            }
            ran = now;
        }
    }

    // Drops failing files with long names before the tool starts, and starts
    // it so that it runs them at once, side by side: one pass, a few hundred
    // jobs in seconds, whose lines fill standard error and the backlog
    // several times. Then a good file, which must still run and go. The
    // failing files are then taken away, so that later passes run none.
    std::unique_ptr<RunningTool> StartAndFillStandardError()
    {
        const std::size_t nameLength = 200 - drop.string().size();
        for (int i = 0; i < FailingFiles; ++i) {
            std::string name = "failing-" + std::to_string(i) + "-";
            name.resize(nameLength, 'x');
            WriteFile(drop / name, "exit 3");
        }
        auto running = StartWith({"--burst", "--scan-at-start", TEST_JOB, "1,-1,1", drop.string(),
                                  log.string(), "%~qf1"},
                                 tool);
        // The same open file description as the tool's and its jobs' standard
        // error: its flags are theirs.
        const int shared = dup(channel->toolEnd);
        channel->CloseToolEnd();
        EXPECT_TRUE(WaitWhileJobsRun([&] { return Records().size() >= FailingFiles; }))
            << "the tool stopped after " << Records().size() << " jobs";
        WriteFile(drop / "good", "exit 0");
        EXPECT_TRUE(WaitWhileJobsRun([&] { return !fs::exists(drop / "good"); }))
            << "the good file was never run; jobs: " << Records().size();
        // The jobs' and the shell's writes must still wait, not fail with EAGAIN.
        EXPECT_EQ(fcntl(shared, F_GETFL) & O_NONBLOCK, 0);
        close(shared);
        // A failed file is run again once its back-off ends. Taken away
        // before such a job is judged, it can no longer be told unchanged,
        // and its failure gets the whole notice: the tool is held still
        // meanwhile, and the jobs it has not judged yet are noted.
        //
        // It is held while a job runs: one job runs at a time, so every job
        // before it has been judged, and that one, ended or not, has not (a
        // held tool reaps nothing). Held between two jobs, it might have
        // reaped one and not yet judged it, which nothing outside can tell;
        // on a busy machine that moment can last. So a hold without a job
        // is let go, and tried again.
        std::vector<pid_t> unjudged;
        EXPECT_TRUE(WaitUntil([&] {
            kill(running->Pid(), SIGSTOP);
            EXPECT_TRUE(WaitUntil([&] { return IsStopped(running->Pid()); }));
            unjudged = running->Children();
            if (unjudged.empty()) {
                kill(running->Pid(), SIGCONT);
            }
            return !unjudged.empty();
        })) << "never held while a job ran";
        // The job ends by itself (its file says exit 3), having recorded
        // itself and read its file: once it has, its record and its end are
        // settled before the files go. (One that recorded itself only later,
        // on a busy machine, would be judged with its file gone, as the model
        // would not expect.)
        EXPECT_TRUE(WaitUntil([&] {
            return std::none_of(unjudged.begin(), unjudged.end(),
                                [](pid_t job) { return IsAlive(job); });
        })) << "a job of the held tool runs on";
        cutShort.insert(unjudged.begin(), unjudged.end());
        for (const auto& entry : fs::directory_iterator(drop)) {
            fs::remove(entry.path());
        }
        kill(running->Pid(), SIGCONT);
        return running;
    }

    std::size_t LinesWritten() const
    {
        std::size_t lines = 3;  // the start, watching and stop lines
        std::set<std::string> failedBefore;
        for (const JobRecord& record : Records()) {
            // A job that found its file taken away ended with 0: its line says "gone".
            const bool failed =
                record.arguments.back() != (drop / "good").string() && record.fileSize >= 0;
            if (!failed) {
                lines += 1;
            } else if (failedBefore.insert(record.arguments.back()).second ||
                       cutShort.contains(record.pid)) {
                lines += LinesPerFailure;
            } else {
                lines += 2;  // failed again, unchanged, after its back-off: one line, and its job's
            }
        }
        return lines;
    }
};

TEST_P(BlockedStandardErrorTest, JobsGoOnAndCloseEndsItAndTheReaderGetsWholeLinesAndTheGapCounted)
{
    auto running = StartAndFillStandardError();
    ASSERT_FALSE(HasFailure());

    // The reader reads again: the backlog drains, and the line that counts
    // what did not fit follows it.
    std::size_t dropped = 0;
    std::size_t lines = 0;
    {
        Reader reader(channel->readEnd);
        EXPECT_TRUE(WaitUntil([&] {
            return std::regex_search(reader.Text(), std::regex(" [0-9]+ lines dropped\n"));
        })) << reader.Text().size()
            << " bytes read";
        WriteFile(drop / "close!", "");
        EXPECT_EQ(running->WaitForExit(), 0) << "close! did not end it";
        EXPECT_TRUE(WaitUntil([&] { return reader.AtEnd(); }));
        const std::string err = reader.Text();
        ExpectWholeLines(err, dropped, lines);
        EXPECT_EQ(AfterStartLine(err).substr(LineStampLength, WatchingLine(drop).size()),
                  WatchingLine(drop));
    }
    EXPECT_GT(dropped, 0U);
    // Every line the tool wrote was either read or counted as dropped.
    EXPECT_EQ(lines + dropped, LinesWritten());
}

// The way a signal ends the tool does not depend on the sink: one is enough.
class BlockedStandardErrorSignalTest : public BlockedStandardErrorTest {};

TEST_P(BlockedStandardErrorSignalTest, SigtermEndsItWhileNoOneReads)
{
    auto running = StartAndFillStandardError();
    ASSERT_FALSE(HasFailure());
    kill(running->Pid(), SIGTERM);
    EXPECT_EQ(running->WaitForExit(), 0) << "SIGTERM did not end it";
    std::size_t dropped = 0;
    std::size_t lines = 0;
    const std::string err = ReadToEnd(channel->readEnd);
    ExpectWholeLines(err, dropped, lines);
    EXPECT_EQ(AfterStartLine(err).substr(LineStampLength, WatchingLine(drop).size()),
              WatchingLine(drop));
}

INSTANTIATE_TEST_SUITE_P(Sinks, BlockedStandardErrorTest,
                         ::testing::Values(Sink::Pipe, Sink::StreamSocket), SinkTestName);
INSTANTIATE_TEST_SUITE_P(Sinks, BlockedStandardErrorSignalTest, ::testing::Values(Sink::Pipe),
                         SinkTestName);

}  // namespace
