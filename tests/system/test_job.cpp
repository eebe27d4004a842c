// The job the system tests hand to skorvel. Usage:
//
//   skorvel_test_job LOG [argument...]
//
// Appends one record to LOG (each argument after LOG, the working folder, the
// nice value, whether it leads its own session, whether standard input is
// /dev/null, whether the three standard streams are open for their direction,
// the size of the file it acts on, its capability sets as /proc/self/status
// gives them: inheritable, permitted, effective, ambient, its blocked and
// ignored signals as it gives those, and its SKORVEL_* variables), then acts on the
// first line of the file named by the last argument that names a regular
// file, if there is one:
//
//   exit N              ends with exit code N
//   signal N            ends by signal N
//   fail-unless PATH    ends with 1 unless PATH exists, else 0
//   sleep-ms N          ends with 0 after N milliseconds
//   fail-after-ms N     ends with 1 after N milliseconds
//   wait-for PATH       ends with 0 once PATH exists
//   wait-then-fail PATH ends with 3 once PATH exists
//   spin-until PATH     keeps its CPU busy (never sleeping) until PATH exists,
//                       then ends with 0
//   family PATH         starts a process of its own (in its process group) that
//                       waits for PATH too, appends "child PID" to LOG, and ends
//                       with 0 once PATH exists
//   stubborn-family PATH
//                       as family, but both ignore SIGTERM
//   overwrite-as PATH   writes PATH's content over the file in place and puts
//                       its old modification time back (as `cp -p` or
//                       `touch -r` leave it), then ends with 0
//   report-and-fail DIR appends a line to DIR/report.txt (a write into the
//                       drop folder's tree, as a converter's report), then
//                       ends with 3
//   seal-folder DIR     takes away every right to write into DIR (as its
//                       last act, a job that leaves its file where it is
//                       undeletable), then ends with 0
//   kill-tool-once PATH unless PATH exists, makes it and kills the process
//                       that started the job (the tool) with SIGKILL; then
//                       ends with 0
//   output N CODE       writes N bytes to standard output (byte i is a line
//                       feed where i % 64 is 63, else the letter 'a' + i % 26),
//                       then ends with exit code CODE
//   (anything else)     ends with 0

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

bool IsDevNull(int fd)
{
    struct stat in {};
    struct stat null {};
    return fstat(fd, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev &&
           S_ISCHR(in.st_mode);
}

// Whether `fd` is open for reading (`writing` false) or writing.
bool IsOpenFor(int fd, bool writing)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int mode = flags & O_ACCMODE;
    return mode == O_RDWR || mode == (writing ? O_WRONLY : O_RDONLY);
}

// The last argument that names a regular file: the file the job acts on, or nullptr.
const char* FileToActOn(int argc, char** argv)
{
    for (int i = argc - 1; i >= 2; --i) {
        struct stat status {};
        if (stat(argv[i], &status) == 0 && S_ISREG(status.st_mode)) {
            return argv[i];
        }
    }
    return nullptr;
}

// The lines "CapInh:", "CapPrm:", "CapEff:", "CapAmb:", "SigBlk:" and
// "SigIgn:" of /proc/self/status, each as "cap-inh HEX" and so on.
std::string StatusLines()
{
    constexpr std::array<std::array<const char*, 2>, 6> sets{{{"CapInh:", "cap-inh"},
                                                              {"CapPrm:", "cap-prm"},
                                                              {"CapEff:", "cap-eff"},
                                                              {"CapAmb:", "cap-amb"},
                                                              {"SigBlk:", "sig-blk"},
                                                              {"SigIgn:", "sig-ign"}}};
    std::ifstream status("/proc/self/status");
    std::string lines;
    std::string line;
    while (std::getline(status, line)) {
        for (const auto& [head, key] : sets) {
            if (line.rfind(head, 0) == 0) {
                lines += std::string(key) + ' ' +
                         line.substr(line.find_first_not_of(" \t", std::strlen(head))) + '\n';
            }
        }
    }
    return lines;
}

std::string Record(int argc, char** argv)
{
    std::ostringstream record;
    record << "run\n";
    record << "pid " << getpid() << '\n';
    for (int i = 2; i < argc; ++i) {
        record << "arg " << argv[i] << '\n';
    }
    char folder[PATH_MAX] = {};
    record << "cwd " << (getcwd(folder, sizeof folder) != nullptr ? folder : "?") << '\n';
    errno = 0;
    record << "nice " << getpriority(PRIO_PROCESS, 0) << '\n';
    record << "session-leader " << (getsid(0) == getpid() ? 1 : 0) << '\n';
    record << "stdin-null " << (IsDevNull(STDIN_FILENO) ? 1 : 0) << '\n';
    const bool streams = IsOpenFor(STDIN_FILENO, false) && IsOpenFor(STDOUT_FILENO, true) &&
                         IsOpenFor(STDERR_FILENO, true);
    record << "std-streams " << (streams ? 1 : 0) << '\n';
    struct stat file {};
    const char* acted = FileToActOn(argc, argv);
    record << "size " << (acted != nullptr && stat(acted, &file) == 0 ? file.st_size : -1) << '\n';
    record << StatusLines();
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "SKORVEL_", 8) == 0) {
            record << "env " << *variable << '\n';
        }
    }
    record << "end\n";
    return record.str();
}

// O_APPEND and one write: records of jobs never interleave.
void Append(const char* log, const std::string& record)
{
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, record.data(), record.size());
        close(fd);
    }
}

void WaitFor(const std::string& path)
{
    while (access(path.c_str(), F_OK) != 0) {
        usleep(20000);
    }
}

// Busy without a pause: each look at `path` is a system call, the rest is
// user time, so the job takes whatever share of a CPU the scheduler gives it.
void SpinUntil(const std::string& path)
{
    constexpr int TurnsPerLook = 1000000;
    for (;;) {
        volatile int turn = 0;
        while (turn < TurnsPerLook) {
            turn = turn + 1;
        }
        if (access(path.c_str(), F_OK) == 0) {
            return;
        }
    }
}

// The job and a process it started both wait for `path`: the child stands for
// the helpers that a job's script runs, which outlive a job ended alone.
int WaitAsFamily(const char* log, const std::string& path, bool ignoreTerm)
{
    if (ignoreTerm) {
        signal(SIGTERM, SIG_IGN);
    }
    const pid_t child = fork();
    if (child == 0) {
        WaitFor(path);
        _exit(0);
    }
    if (child < 0) {
        return 70;
    }
    Append(log, "child " + std::to_string(child) + '\n');
    WaitFor(path);
    return 0;
}

// Writes the content of `from` over `file` (the same inode, as `cp` onto an
// existing file does) and sets its modification time back to what it was.
int OverwriteKeepingTime(const char* file, const std::string& from)
{
    struct stat before {};
    std::ifstream source(from, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(source),
                              std::istreambuf_iterator<char>()};
    if (!source || stat(file, &before) != 0) {
        return 70;
    }
    const int fd = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return 70;
    }
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timeSet = futimens(fd, times) == 0;
    close(fd);
    return written && timeSet ? 0 : 70;
}

// Writes `size` bytes of output in the pattern of the verb "output", in
// pieces of a few KiB, as a program's output comes.
int WriteOutput(std::size_t size)
{
    std::string output(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        output[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    }
    constexpr std::size_t PieceBytes = 3000;
    for (std::size_t at = 0; at < size;) {
        const ssize_t written =
            write(STDOUT_FILENO, output.data() + at, std::min(PieceBytes, size - at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return 70;
        }
        at += static_cast<std::size_t>(written);
    }
    return 0;
}

int Act(const char* log, const char* file)
{
    std::ifstream input(file);
    std::string verb;
    std::string value;
    input >> verb >> value;
    if (verb == "exit") {
        return std::stoi(value);
    }
    if (verb == "signal") {
        signal(std::stoi(value), SIG_DFL);
        raise(std::stoi(value));
        return 99;  // not reached for a fatal signal
    }
    if (verb == "sleep-ms") {
        usleep(static_cast<useconds_t>(std::stoi(value)) * 1000U);
        return 0;
    }
    if (verb == "fail-after-ms") {
        usleep(static_cast<useconds_t>(std::stoi(value)) * 1000U);
        return 1;
    }
    if (verb == "wait-for") {
        WaitFor(value);
        return 0;
    }
    if (verb == "wait-then-fail") {
        WaitFor(value);
        return 3;
    }
    if (verb == "spin-until") {
        SpinUntil(value);
        return 0;
    }
    if (verb == "family" || verb == "stubborn-family") {
        return WaitAsFamily(log, value, verb == "stubborn-family");
    }
    if (verb == "overwrite-as") {
        return OverwriteKeepingTime(file, value);
    }
    if (verb == "report-and-fail") {
        Append((value + "/report.txt").c_str(), "failed\n");
        return 3;
    }
    if (verb == "fail-unless") {
        return access(value.c_str(), F_OK) == 0 ? 0 : 1;
    }
    if (verb == "seal-folder") {
        return chmod(value.c_str(), 0555) == 0 ? 0 : 70;
    }
    if (verb == "output") {
        int code = 0;
        input >> code;
        return WriteOutput(std::stoul(value)) == 0 ? code : 70;
    }
    if (verb == "kill-tool-once") {
        if (access(value.c_str(), F_OK) != 0) {
            Append(value.c_str(), "killed\n");
            kill(getppid(), SIGKILL);
        }
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 64;
    }
    Append(argv[1], Record(argc, argv));
    const char* file = FileToActOn(argc, argv);
    return file != nullptr ? Act(argv[1], file) : 0;
}
