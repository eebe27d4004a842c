#include "job/name_check.h"

#include <string_view>

#include "job/ascii_case.h"

namespace {

constexpr std::string_view NeverCarried = "\"\\";
// Expanded by the interpreter inside quotes as outside them.
constexpr std::string_view ExpandedEverywhere = "%!";
// Acted on by the interpreter outside quotes, or (the last three) where it
// cuts a batch file's arguments apart.
constexpr std::string_view InterpreterSpecial = "&|<>^()%!,;=";

enum class Interpreter { None, BatchFile, Itself };

// Whether `program`, as Windows would open it, is a batch file or the command
// interpreter itself. Windows drops trailing dots and blanks from a file name
// ("run.bat." and "run.bat " open run.bat) and finds "cmd" as cmd.exe.
Interpreter NamedInterpreter(std::string_view program)
{
    while (!program.empty() && (program.back() == '.' || program.back() == ' ')) {
        program.remove_suffix(1);
    }
    if (EndsWithIgnoringCase(program, ".bat") || EndsWithIgnoringCase(program, ".cmd")) {
        return Interpreter::BatchFile;
    }
    const std::size_t separator = program.find_last_of("\\/:");
    const std::string_view base =
        separator == std::string_view::npos ? program : program.substr(separator + 1);
    return EqualsIgnoringCase(base, "cmd") || EqualsIgnoringCase(base, "cmd.exe")
               ? Interpreter::Itself
               : Interpreter::None;
}

// Whether the job would run through the command interpreter, and how. A
// program in double quotes is its whole name. An unquoted one Windows takes
// to end at a blank or a tab, trying each in turn: "D:\run.bat -x" runs
// run.bat with -x. Any such start of `executableName` counts, the
// interpreter itself before a batch file, since it is judged the stricter.
Interpreter RunsThrough(std::string_view executableName)
{
    if (executableName.starts_with('"')) {
        executableName.remove_prefix(1);
        return NamedInterpreter(executableName.substr(0, executableName.find('"')));
    }
    Interpreter found = Interpreter::None;
    for (std::size_t end = 0; end <= executableName.size(); ++end) {
        const bool ends = end == executableName.size() || executableName[end] == ' ' ||
                          executableName[end] == '\t';
        const Interpreter here =
            ends ? NamedInterpreter(executableName.substr(0, end)) : Interpreter::None;
        if (here == Interpreter::Itself) {
            return here;
        }
        if (here == Interpreter::BatchFile) {
            found = here;
        }
    }
    return found;
}

bool Holds(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

// The interpreter's quote flag as it reads a command line from its start.
// Windows starts a batch file through `cmd /c`, handing it the tool's line in
// one more pair of quotes that cmd takes off again, so the line is read as
// the tool wrote it (the Wine tests see a quoted program and a quoted name
// arrive intact). Of cmd's rules for reading a line this relies on these:
// - the flag is off at the start, and every " toggles it, except one that a
//   caret escapes;
// - while the flag is off, ^ escapes the next character, which is then taken
//   as it is (a " too, without toggling); while it is on, ^ is plain text;
// - a batch file's arguments are cut at blanks, tabs , ; = only while the
//   flag is off, and & | < > ( ) act only then;
// - % is expanded before the flag is looked at, and ! (delayed expansion)
//   after, both inside quotes too: they are refused wherever they land.
// The template's own % and ! are read as written: an expansion of its own
// that brings in a quote is its author's affair.
struct QuoteFlag {
    bool quoted = false;
    bool escaped = false;

    // Reads `c`; returns whether it stood inside quotes.
    bool Read(char c)
    {
        const bool inside = quoted;
        if (escaped) {
            escaped = false;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '^' && !quoted) {
            escaped = true;
        }
        return inside;
    }
};

// Whether each byte of the name lands where the interpreter leaves it alone.
bool LandsSafelyInBatchJob(std::string_view program, std::string_view expansion,
                           std::span<const bool> fromName)
{
    QuoteFlag flag;
    for (const char c : program) {
        flag.Read(c);
    }
    flag.Read(' ');
    for (std::size_t i = 0; i < expansion.size(); ++i) {
        const char c = expansion[i];
        const bool inside = flag.Read(c);
        // Bytes past the marks are taken for the name's, the careful reading.
        if (i < fromName.size() && !fromName[i]) {
            continue;
        }
        if (Holds(ExpandedEverywhere, c) || (!inside && Holds(InterpreterSpecial, c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsNameSafeToRun(const char* executableName, const char* name, std::string_view expansion,
                     std::span<const bool> fromName)
{
    const std::string_view whole(name);
    for (const char c : whole) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || Holds(NeverCarried, c)) {
            return false;
        }
    }
    switch (RunsThrough(executableName)) {
        case Interpreter::None: return true;
        case Interpreter::Itself: return whole.find_first_of(InterpreterSpecial) == whole.npos;
        case Interpreter::BatchFile:
            return LandsSafelyInBatchJob(executableName, expansion, fromName);
    }
    return false;
}
