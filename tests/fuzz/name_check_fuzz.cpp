// A name that passes the name check reaches the job as exactly one argument
// equal to itself (or to its full path), for every template shape the README
// documents, once the job's command line is split by the Windows rules. When
// the program is a batch file, such a name holds no % or !, and anything else
// that the command interpreter acts on or cuts arguments at only where the
// line puts the whole full path between double quotes; cmd itself is handed
// none of these.
//
// Input: one byte choosing the program, then the name.

#include <array>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/expand_params.h"
#include "job/job_arguments.h"
#include "job/name_check.h"
#include "startup/settings.h"

namespace {

enum class Runs { Itself, Batch, Cmd };

struct Program {
    const char* text;  // as it begins the command line
    Runs runs;
};

constexpr std::array<Program, 4> Programs{{
    {"conv.exe", Runs::Itself},
    {"run.bat", Runs::Batch},
    {R"("D:\my tools\run.cmd")", Runs::Batch},
    {"cmd", Runs::Cmd},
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
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) {
        return 0;
    }
    const std::string fullPath = "D:\\in\\" + name;
    const bool blank = name.find_first_of(" \t") != std::string::npos;
    const bool special = name.find_first_of(InterpreterSpecial) != std::string::npos;
    for (const Shape& shape : Shapes) {
        std::vector<char> expansion(ExpansionBufferSize);
        std::array<bool, ExpansionBufferSize> fromName{};
        FUZZ_CHECK(ExpandParams(expansion, fromName, shape.templateText, fullPath.c_str(),
                                name.c_str(), "D:\\in"));
        if (!IsNameSafeToRun(program.text, name.c_str(), expansion.data(), fromName)) {
            continue;
        }
        const std::string commandLine = std::string(program.text) + " " + expansion.data();
        if (program.runs == Runs::Cmd) {
            FUZZ_CHECK(!special);
        }
        if (program.runs == Runs::Batch) {
            FUZZ_CHECK(name.find_first_of("%!") == std::string::npos);
            FUZZ_CHECK(!special || commandLine.find('"' + fullPath + '"') != std::string::npos);
        }
        if (!shape.quotes && blank) {
            continue;
        }
        // A longer line is never started: the job is refused whole, so how
        // it would be split does not matter (and the list has no room for it).
        if (commandLine.size() >= TextBufferSize) {
            continue;
        }
        ArgumentList split;
        AppendSplitLine(split, commandLine);
        FUZZ_CHECK(split.fits && split.count > 0 &&
                   std::string_view(split.pointers[split.count - 1]) == fullPath);
        FUZZ_CHECK(split.count == (std::string_view(shape.templateText) == " -o %~qf1" ? 3u : 2u));
    }
    return 0;
}
