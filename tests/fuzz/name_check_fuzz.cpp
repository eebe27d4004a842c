// A name that passes the name check reaches the job as exactly one argument
// equal to itself (or to its full path), for every template shape the README
// documents, once the job's command line is split by the Windows rules; and
// when the program is a batch file, such a name holds nothing that the
// command interpreter acts on or cuts arguments at.
//
// Input: one byte choosing the program, then the name.

#include <array>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/expand_params.h"
#include "job/name_check.h"
#include "platform/posix_command_line.h"

namespace {

struct Program {
    const char* text;  // as it begins the command line
    bool batch;
};

constexpr std::array<Program, 4> Programs{{
    {"conv.exe", false},
    {"run.bat", true},
    {R"("D:\my tools\run.cmd")", true},
    {"cmd", true},
}};

// What the interpreter acts on (& | < > ^ ( ) % !) or cuts a batch file's
// arguments at (, ; =), besides the blank that quoting protects. 0xFF, which
// it also cuts at, is a letter in some code pages (cp1251's ya) and is left
// to quoting.
constexpr std::string_view InterpreterSpecial = "&|<>^()%!,;=";

struct Shape {
    const char* templateText;
    bool quotes;  // false: only names without a blank or a tab keep whole
};

constexpr std::array<Shape, 4> Shapes{{
    {" %~qf1", true},
    {" \"%1\"", true},
    {" -o %~qf1", true},
    {" %1", false},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const Program& program = Programs[data[0] % Programs.size()];
    const std::string name = InputText(data + 1, size - 1);
    // Names as a Windows listing gives them: no separator, not empty.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        !IsNameSafeToRun(program.text, name.c_str())) {
        return 0;
    }
    if (program.batch) {
        FUZZ_CHECK(name.find_first_of(InterpreterSpecial) == std::string::npos);
    }
    const std::string fullPath = "D:\\in\\" + name;
    const bool blank = name.find_first_of(" \t") != std::string::npos;
    for (const Shape& shape : Shapes) {
        if (!shape.quotes && blank) {
            continue;
        }
        std::vector<char> expansion(ExpansionBufferSize);
        FUZZ_CHECK(
            ExpandParams(expansion, shape.templateText, fullPath.c_str(), name.c_str(), "D:\\in"));
        const std::string commandLine = std::string(program.text) + " " + expansion.data();
        const std::vector<std::string> arguments = SplitWindowsCommandLine(commandLine.c_str());
        FUZZ_CHECK(!arguments.empty() && arguments.back() == fullPath);
        FUZZ_CHECK(arguments.size() ==
                   (std::string_view(shape.templateText) == " -o %~qf1" ? 3u : 2u));
    }
    return 0;
}
