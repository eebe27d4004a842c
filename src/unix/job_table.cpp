#include "unix/job_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unix/log_lines.h"

namespace {

// How much of a job's output one call reads at most, so that a job that
// writes without pause cannot keep the wait from its other duties.
constexpr std::size_t MostOutputPerCall = 256 * 1024;
// What is read once the job has ended, at most: processes of the job's
// that are left running could otherwise keep the tool reading for ever.
constexpr std::size_t MostOutputAfterEnd = 1024 * 1024;

// The end of a closed job's output, by the file it ran on.
struct KeptTail {
    std::string file;
    std::unique_ptr<OutputTail> tail;
};

// The jobs' table, for the whole run: the tool's children, whose pidfds and
// output pipes it owns until each is closed, and which every wait of the
// layer (WaitForMultipleObjects, the change notification's, the idle wait)
// must service though none of those Win32 calls is handed the jobs.
struct JobTable {
    // The jobs whose handles are open.
    std::vector<ProcessHandle*> open;
    // Jobs whose handles were closed while they still ran: reaped when they end.
    std::vector<pid_t> unreaped;
    // Where a job's output is read into, a piece at a time: one buffer for
    // all, so that reading allocates nothing.
    std::array<char, 16 * 1024> outputPiece{};
    // The ends of the output of jobs whose handles closed, kept for the
    // report of each one's end, which comes after its close.
    std::vector<KeptTail> keptTails;
};

JobTable jobs;

void CloseJobOutput(ProcessHandle& process, std::string& entry)
{
    process.output->Finish(std::time(nullptr), entry);
    close(process.outputFd);
    process.outputFd = -1;
}

// Reads up to `most` bytes of the job's output that are there now, and
// writes the lines they end. At the end of the output (every process of
// the job's has closed it) the pipe is closed.
void ReadOutputUpTo(ProcessHandle& process, std::size_t most)
{
    if (process.outputFd < 0) {
        return;
    }
    std::string entry;
    for (std::size_t done = 0; done < most;) {
        const ssize_t got =
            read(process.outputFd, jobs.outputPiece.data(), jobs.outputPiece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                CloseJobOutput(process, entry);
            }
            break;
        }
        const std::string_view piece(jobs.outputPiece.data(), static_cast<std::size_t>(got));
        process.output->Take(piece, std::time(nullptr), entry);
        process.tail->Take(piece);
        done += static_cast<std::size_t>(got);
    }
    if (!entry.empty()) {
        WriteJobOutputToStandardError(entry);
    }
}

}  // namespace

std::span<ProcessHandle* const> OpenJobs()
{
    return jobs.open;
}

void AddOpenJob(ProcessHandle* process)
{
    jobs.open.push_back(process);
}

void RemoveOpenJob(ProcessHandle* process)
{
    std::erase(jobs.open, process);
}

void LeaveUnreaped(pid_t pid)
{
    jobs.unreaped.push_back(pid);
}

void ReapEndedOrphans()
{
    std::erase_if(jobs.unreaped, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

void KeepOutputTail(ProcessHandle& process)
{
    std::erase_if(jobs.keptTails, [&](const KeptTail& kept) { return kept.file == process.file; });
    if (process.file.empty() || process.tail == nullptr || process.tail->Text().empty()) {
        return;
    }
    // A close without a report of its end (a test that calls the layer
    // alone) leaves its tail behind: the oldest go, so that they stay few.
    if (jobs.keptTails.size() >= MostJobsAtOnce) {
        jobs.keptTails.erase(jobs.keptTails.begin());
    }
    // The handle is about to go: its file name and tail move out of it.
    jobs.keptTails.push_back(KeptTail{std::move(process.file), std::move(process.tail)});
}

std::string_view JobOutputTail(const char* fullPath)
{
    for (const KeptTail& kept : jobs.keptTails) {
        if (kept.file == fullPath) {
            return kept.tail->Text();
        }
    }
    return {};
}

void ForgetJobOutputTail(const char* fullPath)
{
    std::erase_if(jobs.keptTails, [&](const KeptTail& kept) { return kept.file == fullPath; });
}

std::size_t AddJobFds(pollfd* fds, std::size_t at, bool ends, const ProcessHandle* except)
{
    for (const ProcessHandle* job : jobs.open) {
        if (job == except) {
            continue;
        }
        if (job->outputFd >= 0) {
            fds[at++] = {job->outputFd, POLLIN, 0};
        }
        if (ends && !job->ended && !job->lost && job->pidfd >= 0) {
            fds[at++] = {job->pidfd, POLLIN, 0};
        }
    }
    return at;
}

bool ServiceJobFds(const pollfd* fds, std::size_t at, std::size_t end)
{
    bool ended = false;
    for (std::size_t i = at; i < end; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        for (ProcessHandle* job : jobs.open) {
            if (fds[i].fd == job->outputFd) {
                ReadJobOutput(*job);
            } else if (fds[i].fd == job->pidfd) {
                ended = true;
            }
        }
    }
    return ended;
}

void ReadJobOutput(ProcessHandle& process)
{
    ReadOutputUpTo(process, MostOutputPerCall);
}

void EndJobOutput(ProcessHandle& process)
{
    ReadOutputUpTo(process, MostOutputAfterEnd);
    if (process.outputFd >= 0) {
        std::string entry;
        CloseJobOutput(process, entry);
        if (!entry.empty()) {
            WriteJobOutputToStandardError(entry);
        }
    }
}
