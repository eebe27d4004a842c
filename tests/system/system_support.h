// Helpers for tests that run the real skorvel binary on real folders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

// Generous: the machine may be slow and busy. Conditions are polled, never
// assumed after a fixed sleep.
inline constexpr std::chrono::seconds Deadline{30};

// Polls `condition` every 20 ms until it holds (true) or `deadline` passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = Deadline)
{
    return PollUntil(condition, deadline, std::chrono::milliseconds(20));
}

// One run of the test job, as it recorded itself.
struct JobRecord {
    pid_t pid = 0;
    pid_t childPid = 0;                  // the process a "family" job started, once it has
    std::vector<std::string> arguments;  // after the log path
    std::string folder;
    int nice = 0;
    bool sessionLeader = false;
    bool stdinIsNull = false;
    bool standardStreamsOpen = false;  // 0 readable, 1 and 2 writable
    long long fileSize = -1;           // of the file its last argument names, as the job found it
    // Its capability sets, as masks of bits 1 << CAP_...; all ones when not recorded.
    unsigned long long inheritableCapabilities = ~0ULL;
    unsigned long long permittedCapabilities = ~0ULL;
    unsigned long long effectiveCapabilities = ~0ULL;
    unsigned long long ambientCapabilities = ~0ULL;
    // Its blocked and ignored signals, as masks of bits 1 << (N - 1); all ones when not recorded.
    unsigned long long blockedSignals = ~0ULL;
    unsigned long long ignoredSignals = ~0ULL;
    std::vector<std::string> ownVariables;  // its SKORVEL_* variables, "NAME=value", in order
};
std::vector<JobRecord> ReadJobRecords(const fs::path& log);

// A user account to run a process as.
struct UserIds {
    uid_t uid;
    gid_t gid;
};

// The account `name`, created (as a system user without home or login) when
// it is missing. Needs root and useradd; otherwise nothing, with `whyNot` set.
std::optional<UserIds> EnsureTestUser(const std::string& name, std::string& whyNot);

// True when `user` has the `mode` (access's R_OK, W_OK, X_OK) to `path`,
// every folder on the way being searchable.
bool UserHasAccess(const UserIds& user, const fs::path& path, int mode);

// What `check` answers when it runs in a child process as `user` alone
// (without root's supplementary groups); false when the child cannot become
// that user.
bool HoldsAsUser(const UserIds& user, const std::function<bool()>& check);

struct ToolOptions {
    fs::path workingFolder = fs::current_path();
    std::vector<std::string> extraEnvironment;  // "NAME=value", set or replaced
    bool withoutLeaseCapability = false;        // drop CAP_LEASE (needs root)
    // The state it inherits at start, as a shell or service manager may leave it.
    std::vector<int> ignoredSignals;     // SIG_IGN
    std::vector<int> blockedSignals;     // in the signal mask
    std::vector<int> closedDescriptors;  // of 0, 1 and 2
    fs::path stderrFile;                 // appended to; empty: tool-stderr.txt in the output folder
    int stderrDescriptor = -1;           // when set, standard error instead of stderrFile
    std::optional<UserIds> runAs;        // needs root; supplementary groups dropped
    // Raised into its ambient set (and so held after execve, by a tool that is
    // not root too, as systemd's AmbientCapabilities= gives them); kept across
    // runAs. Needs root.
    std::vector<int> ambientCapabilities;
    // System calls (SYS_...) that fail with EPERM in it and all it starts, as
    // under systemd's SystemCallFilter= (a seccomp filter; no_new_privs set).
    std::vector<long> deniedSystemCalls;
};

// The skorvel binary, started with `arguments`; its standard output and error
// go to files. Killed (and reaped) when the test ends without stopping it.
class RunningTool {
   public:
    RunningTool(const std::vector<std::string>& arguments, const fs::path& outputFolder,
                const ToolOptions& options = {});
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    pid_t Pid() const
    {
        return pid_;
    }
    // The exit code once it has ended within `deadline`; nothing if it has not
    // (or ended by a signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline = Deadline);
    std::string Stderr() const;
    // True once its change notification watches at least `folders` folders.
    bool WatchesAtLeast(std::size_t folders) const;
    std::size_t OpenDescriptors() const;
    std::vector<pid_t> Children() const;
    bool HasCapability(int capability) const;
    // True while `signal` was sent to it and not yet delivered.
    bool HasPendingSignal(int signal) const;
    // The share of `span` in which it was running or waiting to run, sampled
    // from its state: near 0 for a tool that sleeps between its short wake-ups,
    // near 1 for one that never blocks, however busy the machine is.
    double RunnableShare(std::chrono::milliseconds span) const;

   private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitStatus_ = 0;
    fs::path stderrPath_;
};

struct WriterOptions {
    std::optional<uid_t> owner;               // hand the file to this owner (needs root)
    std::optional<UserIds> runAs;             // the writer's own user (needs root)
    std::chrono::milliseconds writeEvery{0};  // append a line this often; 0: hold without writing
};

// A process of its own that holds `path` open for writing (creating it with
// `content`) until Release(), appending a line now and then if asked to.
class WriterProcess {
   public:
    WriterProcess(const fs::path& path, const std::string& content,
                  const WriterOptions& options = {});
    ~WriterProcess();
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;
    // Appends a last line, closes the file and ends the writer; gives the
    // file's whole size as written (0 once released before).
    std::size_t Release();

   private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    int reportFd_ = -1;
};

// A bind mount of the folder `source` on the folder `target` (read-only when
// asked), made at construction and taken away again when it goes. Needs root
// with CAP_SYS_ADMIN; otherwise not Mounted(), with `whyNot` saying why.
class BindMount {
   public:
    BindMount(const fs::path& source, const fs::path& target, bool readOnly = false);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool Mounted() const
    {
        return mounted_;
    }
    std::string whyNot;

   private:
    fs::path target_;
    bool mounted_ = false;
};
