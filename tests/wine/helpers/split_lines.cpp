// split_lines.exe IN OUT
//
// What Windows makes of command lines: for each line of IN, the arguments
// that CommandLineToArgvW gives, and the argv that the C runtime gives a
// program started with exactly that command line (this program again, which
// then only writes its argv). OUT gets, per line:
//
//   line N
//   shell32 <count>
//   <length>:<argument>        (one per argument)
//   runtime <count>
//   <length>:<argument>
//
// Lengths make any byte, blanks at the ends included, unambiguous.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern int __argc;
extern char** __argv;

namespace {

constexpr char ProbeVariable[] = "SPLIT_LINES_PROBE";

void WriteArguments(std::FILE* out, const char* source, const std::vector<std::string>& arguments)
{
    std::fprintf(out, "%s %zu\n", source, arguments.size());
    for (const std::string& argument : arguments) {
        std::fprintf(out, "%zu:%s\n", argument.size(), argument.c_str());
    }
}

std::vector<std::string> Shell32(const std::string& line)
{
    const int wide = MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, text.data(), wide);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(text.c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; split != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_ACP, 0, split[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, split[i], -1, argument.data(), size, nullptr, nullptr);
        argument.resize(argument.size() - 1);  // the NUL
        arguments.push_back(argument);
    }
    LocalFree(split);
    return arguments;
}

// Starts this program with `line` as its whole command line; it writes the
// argv that its runtime made of it into `probeFile`.
std::vector<std::string> Runtime(const std::string& line, const std::string& probeFile)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA(ProbeVariable, probeFile.c_str());
    std::string commandLine = line;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<std::string> arguments;
    if (CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return arguments;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::ifstream probe(probeFile, std::ios::binary);
    std::size_t count = 0;
    probe >> count;
    probe.get();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        probe >> length;
        probe.get();  // the colon
        std::string argument(length, '\0');
        probe.read(argument.data(), static_cast<std::streamsize>(length));
        probe.get();  // the line feed
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* probe = std::getenv(ProbeVariable)) {
        std::FILE* out = std::fopen(probe, "wb");
        if (out == nullptr) {
            return 1;
        }
        std::fprintf(out, "%d\n", __argc);
        for (int i = 0; i < __argc; ++i) {
            std::fprintf(out, "%zu:%s\n", std::string(__argv[i]).size(), __argv[i]);
        }
        std::fclose(out);
        return 0;
    }
    if (argc != 3) {
        return 255;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        return 2;
    }
    const std::string probeFile = std::string(argv[2]) + ".probe";
    std::string line;
    for (int index = 0; std::getline(in, line); ++index) {
        std::fprintf(out, "line %d\n", index);
        WriteArguments(out, "shell32", Shell32(line));
        WriteArguments(out, "runtime", Runtime(line, probeFile));
    }
    std::fclose(out);
    return 0;
}
