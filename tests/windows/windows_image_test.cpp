// Skorvel.exe as a file, for both Windows builds: a GUI-subsystem PE image
// for its machine that imports only KERNEL32, USER32 and the C runtime, with
// its version resource and manifest and without symbols; and the installation
// and zip package that ship it.
//
// The 32-bit build is checked here only: this machine's Wine cannot run
// 32-bit code, so none of the Wine tests ever starts it.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/exec_arrays.h"
#include "support/test_support.h"
#include "support/windows_calls.h"

extern char** environ;

namespace {

struct Build {
    const char* name;
    const char* folder;
    const char* objdump;
    const char* fileFormat;    // objdump's name for the image format
    const char* magic;         // the optional header's magic
    const char* architecture;  // objdump's name for the machine
    const char* package;       // the zip's flavour
};

// Names the build in the tests' names.
void PrintTo(const Build& build, std::ostream* out)
{
    *out << build.name;
}

const Build Builds[] = {
    {"win32", SKORVEL_WINDOWS_BUILD_32, SKORVEL_OBJDUMP_32, "pei-i386", "010b\t(PE32)", "i386",
     "win32"},
    {"win64", SKORVEL_WINDOWS_BUILD, SKORVEL_OBJDUMP_64, "pei-x86-64", "020b\t(PE32+)",
     "i386:x86-64", "win64"},
};

// Everything the tool calls of the system, by the library that has it: the
// operations of the platform interface and those of its entry. The newest is
// GetFileInformationByHandleEx (Windows Vista), for a file's change time: an
// import the loader resolves, so the .exe no longer starts on Windows XP; the
// oldest Windows the tool is made for is 7.
std::map<std::string, std::set<std::string>> ToolCallsByLibrary()
{
    std::map<std::string, std::set<std::string>> calls;
    for (const WindowsCall& call : WindowsCalls) {
        calls[std::string(call.library)].emplace(call.name);
    }
    for (const char* entry : {"GetCommandLineA", "GetStartupInfoA", "GetModuleHandleA"}) {
        calls[std::string(Kernel32)].emplace(entry);
    }
    return calls;
}
const std::map<std::string, std::set<std::string>> ToolCalls = ToolCallsByLibrary();
// MinGW's C runtime: the system's msvcrt.dll.
constexpr char CRuntime[] = "msvcrt.dll";

// Runs `argv` and gives its standard output; nothing if it did not end with 0.
std::optional<std::string> Output(std::vector<std::string> argv)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_adddup2(&streams, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&streams, pipeEnds[0]);
    std::vector<char*> pointers = ExecArray(argv);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, pointers[0], &streams, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    close(pipeEnds[1]);
    std::string output;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    while (failed == 0 && (got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0) {
        output.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

// The imported functions by library, as objdump -p lists them.
std::map<std::string, std::set<std::string>> Imports(const std::string& objdumpText)
{
    static const std::regex library(R"(^\s*DLL Name: (\S+)$)");
    static const std::regex function(R"(^\s+[0-9a-f]+\s+[0-9]+\s+(\S+)$)");
    std::map<std::string, std::set<std::string>> imports;
    std::istringstream lines(objdumpText);
    std::string line;
    std::string current;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, library)) {
            current = match[1];
            imports[current];
        } else if (line.empty()) {
            current.clear();
        } else if (!current.empty() && std::regex_match(line, match, function)) {
            imports[current].insert(match[1]);
        }
    }
    return imports;
}

std::string Utf16(const std::string& text)
{
    std::string wide;
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// The value of the version resource's string `key`: the UTF-16 text that
// follows the key's terminating NUL and the padding after it.
std::optional<std::string> VersionString(const std::string& image, const std::string& key)
{
    const std::string wideKey = Utf16(key) + std::string(2, '\0');
    std::size_t at = image.find(wideKey);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += wideKey.size();
    while (at + 1 < image.size() && image[at] == '\0' && image[at + 1] == '\0') {
        at += 2;
    }
    std::string value;
    for (; at + 1 < image.size() && (image[at] != '\0' || image[at + 1] != '\0'); at += 2) {
        value += image[at];
    }
    return value;
}

std::uint32_t Word32(const std::string& image, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The four parts of the project's version: "0.3.0" is 0, 3, 0, 0.
std::pair<std::uint32_t, std::uint32_t> PackedVersion()
{
    std::array<std::uint32_t, 4> parts{};
    std::istringstream text(SKORVEL_VERSION);
    std::string part;
    for (std::size_t i = 0; i < parts.size() && std::getline(text, part, '.'); ++i) {
        parts[i] = static_cast<std::uint32_t>(std::stoul(part));
    }
    return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

class WindowsImage : public testing::TestWithParam<Build> {
   protected:
    void SetUp() override
    {
        if (std::string(GetParam().folder).empty()) {
            GTEST_SKIP() << "no " << GetParam().name
                         << " build was named (tools/test names both builds)";
        }
        if (std::string(GetParam().name) == "win32") {
            std::cout << "[   NOTE   ] the 32-bit Skorvel.exe is checked as a file only: this "
                         "machine's Wine cannot run 32-bit code\n";
        }
        exe_ = std::filesystem::path(GetParam().folder) / "Skorvel.exe";
        ASSERT_TRUE(std::filesystem::exists(exe_)) << exe_;
    }

    std::string Objdump(const std::string& option) const
    {
        const std::optional<std::string> text = Output({GetParam().objdump, option, exe_});
        EXPECT_TRUE(text) << GetParam().objdump << " " << option << " failed";
        return text.value_or("");
    }

    std::filesystem::path exe_;
};

TEST_P(WindowsImage, IsAGuiProgramForItsMachine)
{
    const std::string headers = Objdump("-p");
    EXPECT_NE(headers.find(std::string("file format ") + GetParam().fileFormat), std::string::npos);
    EXPECT_NE(headers.find(std::string("Magic\t\t\t") + GetParam().magic), std::string::npos);
    EXPECT_NE(headers.find("Subsystem\t\t00000002\t(Windows GUI)"), std::string::npos)
        << "not a GUI-subsystem program: it would open a console window";
    EXPECT_NE(Objdump("-f").find(std::string("architecture: ") + GetParam().architecture + ","),
              std::string::npos);
}

TEST_P(WindowsImage, ImportsOnlyKernelUserAndTheCRuntime)
{
    const std::map<std::string, std::set<std::string>> imports = Imports(Objdump("-p"));
    std::set<std::string> libraries;
    for (const auto& [library, functions] : imports) {
        libraries.insert(library);
    }
    EXPECT_EQ(libraries, (std::set<std::string>{"KERNEL32.dll", "USER32.dll", CRuntime}));

    for (const auto& [library, calls] : ToolCalls) {
        const auto found = imports.find(library);
        ASSERT_NE(found, imports.end()) << library;
        for (const std::string& call : calls) {
            EXPECT_TRUE(found->second.contains(call)) << library << " " << call;
        }
    }
    // Of USER32 the tool needs exactly its three calls: no window, no dispatch.
    EXPECT_EQ(imports.at("USER32.dll"), ToolCalls.at("USER32.dll"));
}

TEST_P(WindowsImage, CarriesItsVersionAndManifest)
{
    const std::string image = ReadFile(exe_);

    // The fixed part: signature, structure version, then file and product
    // versions, each as two 32-bit words.
    const std::size_t fixed = image.find(std::string("\xBD\x04\xEF\xFE", 4));
    ASSERT_NE(fixed, std::string::npos) << "no version resource";
    const auto [high, low] = PackedVersion();
    EXPECT_EQ(Word32(image, fixed + 8), high) << "FILEVERSION";
    EXPECT_EQ(Word32(image, fixed + 12), low) << "FILEVERSION";
    EXPECT_EQ(Word32(image, fixed + 16), high) << "PRODUCTVERSION";
    EXPECT_EQ(Word32(image, fixed + 20), low) << "PRODUCTVERSION";

    EXPECT_EQ(VersionString(image, "FileVersion"), SKORVEL_VERSION);
    EXPECT_EQ(VersionString(image, "ProductVersion"), SKORVEL_VERSION);
    EXPECT_EQ(VersionString(image, "ProductName"), "Skorvel");
    EXPECT_EQ(VersionString(image, "OriginalFilename"), "Skorvel.exe");
    EXPECT_NE(VersionString(image, "FileDescription").value_or(""), "");
    EXPECT_NE(VersionString(image, "LegalCopyright").value_or("").find("MIT License"),
              std::string::npos);

    // The manifest: resource 1 of type 24 (RT_MANIFEST), stored as its text.
    const std::string resources = Objdump("-p");
    EXPECT_NE(resources.find("Entry: ID: 0x000018"), std::string::npos) << "no manifest resource";
    EXPECT_NE(resources.find("Entry: ID: 0x000010"), std::string::npos) << "no version resource";
    EXPECT_NE(image.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    const char* supportedOs[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    for (const char* id : supportedOs) {
        EXPECT_NE(image.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
            << id;
    }
}

TEST_P(WindowsImage, IsStripped)
{
    const std::string flags = Objdump("-f");
    EXPECT_EQ(flags.find("HAS_SYMS"), std::string::npos) << flags;
    EXPECT_EQ(flags.find("HAS_DEBUG"), std::string::npos) << flags;
    EXPECT_EQ(Objdump("-h").find(".debug"), std::string::npos);
}

// What the installation and the zip hold, beside the folder's name.
const char* const Shipped[] = {
    "Skorvel.exe",           "README.txt",      "README.md",          "LICENSE",
    "docs/error-notice.png", "docs/windows.md", "docs/operations.md", "docs/readiness.md",
    "docs/developing.md"};

// `cmake --install` puts the .exe, the READMEs (the manual with the docs it
// links to and their picture, and the short one for Windows users) and the
// LICENSE side by side, and CPack packs them into skorvel-VERSION-win32.zip
// (or -win64.zip), in a folder of that name.
TEST_P(WindowsImage, InstallsAndPacksTheExeWithReadmeAndLicense)
{
    const TempFolder scratch("skorvel-image");
    const std::filesystem::path& folder = scratch.path;
    const std::filesystem::path installed = folder / "installed";
    EXPECT_TRUE(Output({SKORVEL_CMAKE, "--install", GetParam().folder, "--prefix", installed}));
    for (const char* file : Shipped) {
        EXPECT_TRUE(std::filesystem::is_regular_file(installed / file)) << file;
    }

    const std::string name = std::string("skorvel-") + SKORVEL_VERSION + "-" + GetParam().package;
    const std::filesystem::path packages = folder / "packages";
    EXPECT_TRUE(
        Output({SKORVEL_CPACK, "--config",
                std::filesystem::path(GetParam().folder) / "CPackConfig.cmake", "-B", packages}));
    const std::filesystem::path zip = packages / (name + ".zip");
    ASSERT_TRUE(std::filesystem::exists(zip)) << zip;
    const std::optional<std::string> listing = Output({SKORVEL_CMAKE, "-E", "tar", "tf", zip});
    ASSERT_TRUE(listing);
    for (const char* file : Shipped) {
        EXPECT_NE(listing->find(name + "/" + file + "\n"), std::string::npos)
            << file << " is not in the zip:\n"
            << *listing;
    }
}

// README.txt, the short read for Windows users: plain ASCII that any
// Notepad shows, with the line ends of the other text files it ships beside,
// for this version. What it teaches is what the .exe says: its command line
// and each caption it names are texts of the .exe itself, so that neither
// can change without the other.
TEST_P(WindowsImage, ShipsAShortReadmeForWindowsUsersThatMatchesTheExe)
{
    const TempFolder scratch("skorvel-image");
    const std::filesystem::path installed = scratch.path / "installed";
    ASSERT_TRUE(Output({SKORVEL_CMAKE, "--install", GetParam().folder, "--prefix", installed}));
    const std::string readme = ReadFile(installed / "README.txt");
    ASSERT_FALSE(readme.empty());
    for (const char c : readme) {
        EXPECT_TRUE(c == '\n' || c == '\r' || (c >= ' ' && c <= '~'))
            << "not plain ASCII: " << static_cast<int>(static_cast<unsigned char>(c));
    }
    const bool crlf = readme.find("\r\n") != std::string::npos;
    for (const char* other : {"README.md", "LICENSE"}) {
        EXPECT_EQ(ReadFile(installed / other).find("\r\n") != std::string::npos, crlf) << other;
    }
    EXPECT_EQ(readme.substr(0, readme.find_first_of("\r\n")),
              std::string("Skorvel ") + SKORVEL_VERSION + " for Windows");

    const std::string exe = ReadFile(installed / "Skorvel.exe");
    for (const char* text :
         {"Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams",
          "Skorvel v0.3 Usage:", "Error!", "Could not execute:", "Not removed:"}) {
        EXPECT_NE(readme.find(text), std::string::npos) << text << " is not in README.txt";
        EXPECT_NE(exe.find(text), std::string::npos) << text << " is not in Skorvel.exe";
    }
    for (const char* text : {"schtasks /Create /TN Skorvel /SC ONLOGON", "close!", "%~qf1",
                             "1,-1,1", "Priority 0 or less is idle, 1 normal, 2 or more high"}) {
        EXPECT_NE(readme.find(text), std::string::npos) << text << " is not in README.txt";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsImage, testing::ValuesIn(Builds),
                         [](const testing::TestParamInfo<Build>& build) {
                             return build.param.name;
                         });

}  // namespace
