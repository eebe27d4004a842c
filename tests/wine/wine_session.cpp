/*
 * Starts Windows programs under Wine as Linux child processes and waits for them. Start runs "wine
 * <program> <arguments>" with the test's environment, less any display variables, plus WINEDEBUG,
 * WINEPREFIX, the chosen DISPLAY and the caller's variables. Its input comes from /dev/null, and
 * its output and errors are appended to the log path. WaitForExit polls waitpid without blocking
 * through WaitUntil, and Run combines the two. UseDisplay and LogTo set function-local statics
 * that affect only processes started after the call.
 */
#include "wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/exec_arrays.h"

extern char** environ;

namespace wine {

namespace {

// Both X and Wayland displays are dropped, so a child sees no display unless UseDisplay chose one.
bool IsDisplayVariable(std::string_view entry)
{
    return entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=");
}

// Empty means no DISPLAY entry is added for the child.
std::string& Display()
{
    static std::string display;
    return display;
}

// The test's own environment less any display but the chosen one, with Wine
// kept quiet, the prefix that the test run prepared, and the caller's
// variables added.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& variables)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!IsDisplayVariable(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    entries.emplace_back("WINEDEBUG=-all");
    entries.emplace_back("WINEPREFIX=" SKORVEL_WINE_PREFIX);
    if (!Display().empty()) {
        entries.push_back("DISPLAY=" + Display());
    }
    entries.insert(entries.end(), variables.begin(), variables.end());
    return entries;
}

std::filesystem::path& LogPath()
{
    // Until LogTo is called, the children's output is discarded.
    static std::filesystem::path log = "/dev/null";
    return log;
}

}  // namespace

void UseDisplay(const std::string& display)
{
    Display() = display;
}

void LogTo(const std::filesystem::path& log)
{
    LogPath() = log;
}

std::filesystem::path WindowsBuild()
{
    return SKORVEL_WINDOWS_BUILD;
}

std::filesystem::path SkorvelExe()
{
    return WindowsBuild() / "Skorvel.exe";
}

std::filesystem::path Helper(const std::string& name)
{
    return WindowsBuild() / "tests" / "wine" / "helpers" / (name + ".exe");
}

std::string WindowsPath(const std::filesystem::path& linuxPath)
{
    // absolute and lexically_normal run before the slashes are swapped, so "/tmp/drop/../x"
    // becomes "Z:\tmp\x".
    std::string path = "Z:" + std::filesystem::absolute(linuxPath).lexically_normal().string();
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

pid_t Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& variables, const std::filesystem::path& workingFolder)
{
    std::vector<std::string> argv{"wine", program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = ChildEnvironment(variables);
    std::vector<char*> argvPointers = ExecArray(argv);
    std::vector<char*> environmentPointers = ExecArray(environment);

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The dup2 must come after the open of descriptor 1, so that errors go to the same log file.
    posix_spawn_file_actions_adddup2(&streams, 1, 2);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&streams, workingFolder.c_str());
    }
    pid_t pid = 0;
    // posix_spawnp looks "wine" up in PATH. It returns an error number instead of setting errno,
    // hence strerror(failed).
    const int failed = posix_spawnp(&pid, "wine", &streams, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&streams);
    if (failed != 0) {
        throw std::runtime_error(std::string("cannot start wine: ") + std::strerror(failed));
    }
    return pid;
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds deadline)
{
    std::optional<int> exitCode;
    WaitUntil(
        [&] {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs; that case and any error both
            // count as not yet ended.
            if (waitpid(pid, &status, WNOHANG) != pid) {
                return false;
            }
            // A death by signal maps to 128 plus the signal number, as in a shell: SIGKILL (9)
            // gives 137.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        {}, deadline);
    return exitCode;
}

std::optional<int> Run(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& variables)
{
    const pid_t pid = Start(program, arguments, variables);
    const std::optional<int> exitCode = WaitForExit(pid);
    if (!exitCode) {
        // Kill stops the overrunning process and reaps it, so it does not outlive the test.
        Kill(pid);
    }
    return exitCode;
}

void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping after SIGKILL keeps the killed child from staying a zombie.
    waitpid(pid, &status, 0);
}

}  // namespace wine
