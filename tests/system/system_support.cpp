/*
 * Starts the skorvel binary in a forked child whose inherited state (standard streams, working
 * folder, signals, descriptors, user, capabilities, seccomp filter, environment) the test sets
 * through ToolOptions, then watches it from outside through /proc and the files its output goes
 * to. ReadJobRecords parses the key/value log the test job appends to. The other helpers make the
 * user a test runs as, check access as that user, hold a file open from a separate process that
 * two pipes steer, and bind mount folders. The child-side helpers run after fork and report a
 * failing step by its exit code.
 */
#include "system_support.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/exec_arrays.h"

extern char** environ;

std::vector<JobRecord> ReadJobRecords(const fs::path& log)
{
    std::vector<JobRecord> records;
    // A job may be writing its record as the log is read: a write that spans
    // pages shows in part, so a last line without its line feed is not read.
    std::string text = ReadFile(log);
    // With no line feed at all, rfind gives npos and npos + 1 wraps to 0, so the text becomes
    // empty and no record is read.
    text.resize(text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    JobRecord current;
    bool inside = false;
    while (std::getline(lines, line)) {
        // A line without a blank is all key with an empty value, so a bare "run" or "end" still
        // matches.
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "run") {
            // A "run" met inside a record drops the unfinished one, since only "end" pushes.
            current = JobRecord{};
            inside = true;
        } else if (key == "child" && !records.empty()) {
            // A "child" line is taken even outside a record and always goes to the last finished
            // record.
            records.back().childPid = std::stoi(value);  // appended after its job's record
        } else if (!inside) {
            // Any other key outside a run/end pair is skipped, so stray lines between records do
            // no harm.
            continue;
        } else if (key == "pid") {
            current.pid = std::stoi(value);
        } else if (key == "arg") {
            current.arguments.push_back(value);
        } else if (key == "cwd") {
            current.folder = value;
        } else if (key == "nice") {
            current.nice = std::stoi(value);
        } else if (key == "session-leader") {
            current.sessionLeader = value == "1";
        } else if (key == "stdin-null") {
            current.stdinIsNull = value == "1";
        } else if (key == "std-streams") {
            current.standardStreamsOpen = value == "1";
        } else if (key == "size") {
            current.fileSize = std::stoll(value);
        } else if (key == "cap-inh") {
            // The capability and signal masks are logged in hex, hence base 16.
            current.inheritableCapabilities = std::stoull(value, nullptr, 16);
        } else if (key == "cap-prm") {
            current.permittedCapabilities = std::stoull(value, nullptr, 16);
        } else if (key == "cap-eff") {
            current.effectiveCapabilities = std::stoull(value, nullptr, 16);
        } else if (key == "cap-amb") {
            current.ambientCapabilities = std::stoull(value, nullptr, 16);
        } else if (key == "env") {
            current.ownVariables.push_back(value);
        } else if (key == "sig-blk") {
            current.blockedSignals = std::stoull(value, nullptr, 16);
        } else if (key == "sig-ign") {
            current.ignoredSignals = std::stoull(value, nullptr, 16);
        } else if (key == "end") {
            records.push_back(current);  // only whole records count
            inside = false;
        }
    }
    return records;
}

namespace {

// In a child after fork: becomes `user` alone, without root's supplementary groups.
bool BecomeUser(const UserIds& user)
{
    // setgroups and setgid need root, so they come before setuid gives it up; the first failing
    // call stops the chain.
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// In a child after fork, once it is the user it runs as: raises `capabilities`
// into the inheritable and ambient sets, which needs each in the permitted set
// (root's, kept across the change of user by PR_SET_KEEPCAPS).
bool RaiseAmbient(const std::vector<int>& capabilities)
{
    // Version 3 takes two 32-bit data structs, one per group of 32 capabilities; pid 0 means the
    // calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
    if (syscall(SYS_capget, &header, sets.data()) != 0) {
        return false;
    }
    for (const int capability : capabilities) {
        // CAP_TO_INDEX picks the struct and CAP_TO_MASK the bit: capability 40 goes to sets[1] as
        // 1 << 8.
        sets[static_cast<std::size_t>(CAP_TO_INDEX(capability))].inheritable |=
            CAP_TO_MASK(capability);
    }
    // The inheritable bits must be set before the ambient raise, which needs each capability both
    // permitted and inheritable.
    if (syscall(SYS_capset, &header, sets.data()) != 0) {
        return false;
    }
    for (const int capability : capabilities) {
        if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0) {
            return false;
        }
    }
    return true;
}

// A seccomp filter that makes each of `calls` fail with EPERM. Built before
// a fork; the test runs on x86-64 alone, so the call numbers are not
// checked against the architecture of the call.
std::vector<sock_filter> DenyingFilter(const std::vector<long>& calls)
{
    // Loads the system call number into the accumulator for every comparison that follows.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long call : calls) {
        // On a match the jump offset 0 falls through to the EPERM return; otherwise 1 skips it to
        // the next test. Two calls give 1 + 2 * 2 + 1 = 6 instructions.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    // A call no test matched is allowed.
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// In a child after fork: applies `filter` to it and all it starts.
bool ApplyFilter(std::vector<sock_filter>& filter)
{
    // sock_fprog holds a non-const pointer, hence the non-const vector.
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // no_new_privs comes first: without it a process lacking CAP_SYS_ADMIN cannot install a
    // filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The exit code of `program` run with `arguments` (-1 if it could not run).
int RunToEnd(const char* program, std::vector<std::string> arguments)
{
    // The program path also serves as argv[0].
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv = ExecArray(arguments);
    const pid_t child = fork();
    if (child == 0) {
        // Both output streams go to /dev/null so useradd prints nothing into the test's output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execve(program, argv.data(), environ);
        // Reached only when execve fails.
        _exit(127);
    }
    int status = 0;
    // A fork or wait failure or a death by signal all give -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::optional<UserIds> LookUpUser(const std::string& name)
{
    const passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) {
        return std::nullopt;
    }
    return UserIds{entry->pw_uid, entry->pw_gid};
}

}  // namespace

std::optional<UserIds> EnsureTestUser(const std::string& name, std::string& whyNot)
{
    if (geteuid() != 0) {
        // The root check comes before any lookup, so without root nothing is returned even when
        // the user exists.
        whyNot = "needs root to create the user " + name + " and to run processes as it";
        return std::nullopt;
    }
    if (auto user = LookUpUser(name)) {
        return user;
    }
    const char* useradd = nullptr;
    // The loop does not break, so when both paths are executable the later one is used.
    for (const char* candidate : {"/usr/sbin/useradd", "/sbin/useradd"}) {
        if (access(candidate, X_OK) == 0) {
            useradd = candidate;
        }
    }
    if (useradd == nullptr) {
        whyNot = "useradd is missing: cannot create the user " + name;
        return std::nullopt;
    }
    // Another test process may create it at the same moment: look again either way.
    const int code = RunToEnd(useradd, {"--system", "--no-create-home", "--user-group", "--shell",
                                        "/usr/sbin/nologin", name});
    if (auto user = LookUpUser(name)) {
        return user;
    }
    // A code of -1 means useradd could not be run or did not exit normally.
    whyNot = "useradd " + name + " failed with exit code " + std::to_string(code);
    return std::nullopt;
}

bool UserHasAccess(const UserIds& user, const fs::path& path, int mode)
{
    // The path text is made before the fork so the child only has to call access.
    const std::string text = path.string();
    return HoldsAsUser(user, [&] { return access(text.c_str(), mode) == 0; });
}

bool HoldsAsUser(const UserIds& user, const std::function<bool()>& check)
{
    // The change of user happens in a child so the test process keeps root.
    const pid_t child = fork();
    if (child == 0) {
        // check runs only once the child is that user; exit code 0 stands for true.
        _exit(BecomeUser(user) && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

namespace {

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> environment;
    // Inherited entries whose name no change names are kept in order, and the changes are appended
    // after them: with "XDG_STATE_HOME=/t/state" an inherited XDG_STATE_HOME is dropped and the
    // new one comes last. An entry without '=' is all name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || change.substr(0, change.find('=')) == name;
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), changes.begin(), changes.end());
    return environment;
}

// The environment changes of `options`, with a state folder of the test's
// own where they name none: each tool keeps its journal there, never in the
// home of whoever runs the tests. Made for the user the tool runs as.
std::vector<std::string> WithOwnStateFolder(const ToolOptions& options, const fs::path& state)
{
    std::vector<std::string> changes = options.extraEnvironment;
    const auto given = [&](std::string_view name) {
        return std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            return change.starts_with(std::string(name) + "=");
        });
    };
    if (!given("XDG_STATE_HOME")) {
        std::error_code ignored;
        // Errors are ignored: a folder that already exists is fine.
        fs::create_directories(state, ignored);
        if (options.runAs) {
            // Hands the folder to the user the tool runs as so it can write its journal there; a
            // failed chown is not checked.
            [[maybe_unused]] const int owned =
                chown(state.c_str(), options.runAs->uid, options.runAs->gid);
        }
        changes.push_back("XDG_STATE_HOME=" + state.string());
    }
    if (!given("STATE_DIRECTORY")) {
        // Sets STATE_DIRECTORY to an empty value, replacing any inherited one.
        changes.push_back("STATE_DIRECTORY=");
    }
    return changes;
}

}  // namespace

RunningTool::RunningTool(const std::vector<std::string>& arguments, const fs::path& outputFolder,
                         const ToolOptions& options)
    : stderrPath_(options.stderrFile.empty() ? outputFolder / "tool-stderr.txt"
                                             : options.stderrFile)
{
    // The binary's path is both argv[0] and the file execve runs.
    std::vector<std::string> argumentTexts{SKORVEL_BINARY};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment =
        EnvironmentWith(WithOwnStateFolder(options, outputFolder / "state"));
    std::vector<char*> argv = ExecArray(argumentTexts);
    std::vector<char*> envp = ExecArray(environment);
    const std::string stdoutPath = (outputFolder / "tool-stdout.txt").string();
    const std::string stderrPath = stderrPath_.string();
    const std::string folder = options.workingFolder.string();
    // All strings, arrays and the filter are built before the fork, so the child only opens,
    // duplicates, sets state and execs.
    std::vector<sock_filter> filter = DenyingFilter(options.deniedSystemCalls);

    pid_ = fork();
    if (pid_ == 0) {
        // Opened in append mode, so a stderrFile a test passes in keeps what is already there.
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err = options.stderrDescriptor >= 0
                            ? options.stderrDescriptor
                            : open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The exit codes tell the failing step: 126 streams or folder, 125 bounding set, 124 user,
        // 123 capabilities, 122 filter, 127 execve.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // Dropping CAP_LEASE from the bounding set keeps the exec'd tool from ever gaining it.
        if (options.withoutLeaseCapability && prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) != 0) {
            _exit(125);
        }
        // Dispositions set to SIG_IGN and the signal mask survive execve.
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blockedSignals) {
            sigaddset(&blocked, signal);
        }
        for (const int signal : options.ignoredSignals) {
            ::signal(signal, SIG_IGN);
        }
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        // These closes come after the dup2 calls, so closing 1 or 2 leaves the tool without them
        // instead of being undone by the redirection.
        for (const int descriptor : options.closedDescriptors) {
            close(descriptor);
        }
        // KEEPCAPS must be set before the change of user, or leaving root would clear the
        // permitted set that RaiseAmbient needs.
        if (!options.ambientCapabilities.empty() && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) {
            _exit(123);
        }
        if (options.runAs && !BecomeUser(*options.runAs)) {
            _exit(124);
        }
        if (!options.ambientCapabilities.empty() && !RaiseAmbient(options.ambientCapabilities)) {
            _exit(123);
        }
        // The filter comes last, so none of the setup calls above can be denied by it; execve
        // keeps it in force.
        if (!options.deniedSystemCalls.empty() && !ApplyFilter(filter)) {
            _exit(122);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

RunningTool::~RunningTool()
{
    // Only an unreaped child is killed; waitpid then reaps it so no zombie is left.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> RunningTool::WaitForExit(std::chrono::milliseconds deadline)
{
    if (!reaped_) {
        WaitUntil(
            [this] {
                // WNOHANG lets WaitUntil poll; once reaped, the status is kept, so later calls
                // skip the wait.
                reaped_ = waitpid(pid_, &exitStatus_, WNOHANG) == pid_;
                return reaped_;
            },
            deadline);
    }
    // An end by signal gives nothing, as does a deadline that passes.
    if (!reaped_ || !WIFEXITED(exitStatus_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(exitStatus_);
}

std::string RunningTool::Stderr() const
{
    return ReadFile(stderrPath_);
}

bool RunningTool::WatchesAtLeast(std::size_t folders) const
{
    return InotifyWatchesAtLeast(pid_, folders);
}

std::size_t RunningTool::OpenDescriptors() const
{
    std::error_code error;
    std::size_t count = 0;
    // The error_code overload gives 0 instead of throwing once the process and its /proc folder
    // are gone. Every entry counts, including the descriptor of the directory being read, if any.
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        ++count;
    }
    return count;
}

std::vector<pid_t> RunningTool::Children() const
{
    const std::string id = std::to_string(pid_);
    // This file lists the children of the main thread, whose id equals the pid.
    std::istringstream list(ReadFile("/proc/" + id + "/task/" + id + "/children"));
    std::vector<pid_t> children;
    pid_t child = 0;
    while (list >> child) {
        children.push_back(child);
    }
    return children;
}

bool RunningTool::HasCapability(int capability) const
{
    std::istringstream lines(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            // Skips the 7 characters of "CapEff:"; stoull skips the blank before the hex mask.
            // Capability 21 is bit 21.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> static_cast<unsigned>(capability)) & 1U) != 0;
        }
    }
    return false;
}

bool RunningTool::HasPendingSignal(int signal) const
{
    std::istringstream lines(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    bool pending = false;
    while (std::getline(lines, line)) {
        // The thread's own pending set, and the process's (where kill puts it).
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // Signal N is bit N - 1: SIGTERM, 15, is bit 14.
            pending = pending || ((mask >> static_cast<unsigned>(signal - 1)) & 1U) != 0;
        }
    }
    return pending;
}

double RunningTool::RunnableShare(std::chrono::milliseconds span) const
{
    const std::string statPath = "/proc/" + std::to_string(pid_) + "/stat";
    int samples = 0;
    int runnable = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        // The state follows the command name, which is in parentheses.
        const std::string stat = ReadFile(statPath);
        // rfind finds the last ')', so a command name containing ')' cannot shift it; the state
        // letter follows it after a blank.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) {
            ++samples;
            runnable += stat[close + 2] == 'R' ? 1 : 0;
        }
        // A sample every 10 ms: a span of 1000 ms gives about 100 samples.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No readable sample gives 0.
    return samples == 0 ? 0.0 : static_cast<double>(runnable) / samples;
}

WriterProcess::WriterProcess(const fs::path& path, const std::string& content,
                             const WriterOptions& options)
{
    // release carries nothing from the parent; closing its write end is the signal. report carries
    // the ready byte and then the final size back.
    int release[2] = {-1, -1};
    int report[2] = {-1, -1};
    // Close-on-exec: a tool started later must not keep the release pipe open.
    if (pipe2(release, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string file = path.string();
    const int every = static_cast<int>(options.writeEvery.count());
    pid_ = fork();
    if (pid_ == 0) {
        close(release[1]);
        close(report[0]);
        if (options.runAs && !BecomeUser(*options.runAs)) {
            _exit(1);
        }
        // Opened after the change of user, so the file is created as that user.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, content.data(), content.size()) < 0 ||
            (options.owner && fchown(fd, *options.owner, *options.owner) != 0)) {
            _exit(1);
        }
        std::size_t written = content.size();
        const char ready = 'r';
        // Tells the parent that the file exists and holds `content`.
        [[maybe_unused]] const ssize_t told = write(report[1], &ready, 1);
        // Until released (the pipe's end): a line every `every` ms, or nothing.
        pollfd released{release[0], POLLIN, 0};
        // poll gives 0 on each timeout, and each timeout appends a line; closing the parent's end
        // makes release[0] readable at end of file and ends the loop. With every at 0 the timeout
        // is -1: wait without writing.
        for (int line = 1; poll(&released, 1, every > 0 ? every : -1) == 0; ++line) {
            const std::string text = "line " + std::to_string(line) + "\n";
            if (write(fd, text.data(), text.size()) > 0) {
                written += text.size();
            }
        }
        constexpr char last[] = "end\n";
        if (write(fd, last, sizeof last - 1) > 0) {
            written += sizeof last - 1;
        }
        close(fd);
        // The total size goes back as raw size_t bytes.
        [[maybe_unused]] const ssize_t reported = write(report[1], &written, sizeof written);
        _exit(0);
    }
    close(release[0]);
    close(report[1]);
    releaseFd_ = release[1];
    reportFd_ = report[0];
    char byte = 0;
    // Blocks until the ready byte; if the child exits first, every write end of report is closed,
    // read returns 0 and the constructor throws.
    if (read(reportFd_, &byte, 1) != 1) {
        throw std::runtime_error("the writer could not open " + file);
    }
}

std::size_t WriterProcess::Release()
{
    std::size_t written = 0;
    if (releaseFd_ >= 0) {
        close(releaseFd_);
        releaseFd_ = -1;
        // A short read gives 0.
        if (read(reportFd_, &written, sizeof written) != sizeof written) {
            written = 0;
        }
        close(reportFd_);
        reportFd_ = -1;
        // Reaps the writer, which exits right after it reports.
        waitpid(pid_, nullptr, 0);
    }
    return written;
}

WriterProcess::~WriterProcess()
{
    // Release sets releaseFd_ to -1, so after an explicit Release this does nothing.
    Release();
}

BindMount::BindMount(const fs::path& source, const fs::path& target, bool readOnly)
    : target_(target)
{
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        whyNot = "mount --bind failed: " + std::string(std::strerror(errno)) +
                 " (needs root with CAP_SYS_ADMIN)";
        return;
    }
    // Set before the remount so a failed remount knows there is a mount to take away.
    mounted_ = true;
    // A bind mount takes its source's flags; read-only needs a remount of its own.
    if (readOnly &&
        mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        whyNot = "mount -o remount,bind,ro failed: " + std::string(std::strerror(errno));
        // A detached unmount still succeeds when the target is busy.
        umount2(target_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
}

BindMount::~BindMount()
{
    if (mounted_) {
        // MNT_DETACH lets the mount go even if a process still uses the target.
        umount2(target_.c_str(), MNT_DETACH);
    }
}
