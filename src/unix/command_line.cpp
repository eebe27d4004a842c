/*
 * Splits a command-line text by the Microsoft runtime's rules, and forms such a text from POSIX
 * arguments. SplitWindowsCommandLine reads the program with ReadProgram, then each later argument
 * with ReadArgument, skipping blanks and tabs between them. FormCommandLineText writes the first
 * three fields through AppendField, which keeps a field only if NextToken reads it back unchanged.
 * It then refuses a folder that CanCarryFolder turns away, and hands any further words to
 * JoinTemplateWords. The first refusal ends the forming, so `text` then holds only the fields
 * written before it.
 */
#include "unix/command_line.h"

#include <span>
#include <string_view>
#include <vector>

#include "startup/next_token.h"
#include "unix/template_words.h"

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

const char* SkipSeparators(const char* at)
{
    while (IsSeparator(*at)) {
        ++at;
    }
    return at;
}

// The program's name has its own simpler rule: no escapes at all.
const char* ReadProgram(const char* at, std::string& program)
{
    if (*at == '"') {
        ++at;
        while (*at != '\0' && *at != '"') {
            program += *at++;
        }
        return *at == '"' ? at + 1 : at;
    }
    while (*at != '\0' && !IsSeparator(*at)) {
        program += *at++;
    }
    return at;
}

const char* ReadArgument(const char* at, std::string& argument)
{
    bool quoted = false;
    while (*at != '\0' && (quoted || !IsSeparator(*at))) {
        if (*at == '\\') {
            // Counts the run of backslashes first: what they become depends on whether a double
            // quote follows. For example, `a\\"b` gives one backslash and a quote that opens or
            // closes.
            std::size_t backslashes = 0;
            while (*at == '\\') {
                ++backslashes;
                ++at;
            }
            // Backslashes not followed by a quote are kept as they stand, so `a\\b` stays `a\\b`.
            if (*at != '"') {
                argument.append(backslashes, '\\');
                continue;
            }
            argument.append(backslashes / 2, '\\');
            // With an odd count, the last backslash escapes the quote: `\"` gives a literal `"`,
            // and the quoting state is left unchanged.
            if (backslashes % 2 == 1) {
                argument += '"';
                ++at;
                continue;
            }
        }
        if (*at == '"') {
            // A doubled quote inside quotes gives one literal quote and stays quoted: `"a ""b""
            // c"` gives `a "b" c`.
            if (quoted && at[1] == '"') {
                argument += '"';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
            continue;
        }
        argument += *at++;
    }
    return at;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const char* commandLine)
{
    // Starts with one empty string, so the program's slot exists even for an empty command line.
    std::vector<std::string> arguments(1);
    const char* at = ReadProgram(commandLine, arguments[0]);
    // Trailing blanks add no argument; an empty argument comes only from a quoted `""`.
    for (at = SkipSeparators(at); *at != '\0'; at = SkipSeparators(at)) {
        arguments.emplace_back();
        at = ReadArgument(at, arguments.back());
    }
    return arguments;
}

namespace {

constexpr std::string_view FieldNames[] = {"ExecutableName", "FailureRange,Priority", "Dirname"};

// Whether the token reader gives back exactly `field` from `written`.
bool ReadsBackAs(const std::string& written, std::string_view field)
{
    // The token can never be longer than its written text, so this buffer holds any read-back
    // whole; `fits` false would mean a cut.
    std::vector<char> token(written.size() + 1);
    const TokenEnd end = NextToken(token, written.c_str());
    // The read must use up the whole written text and give the field exactly. A quoted field
    // ending in a backslash fails here, since the reader cannot close the quote after it.
    return end.fits && *end.next == '\0' && std::string_view(token.data()) == field;
}

// Writes `field` so that the token reader gives it back; false if it cannot.
bool AppendField(std::string& text, std::string_view field)
{
    // An empty field, one beginning with a quote, or one holding a blank is written in quotes; an
    // empty field becomes `""`.
    const bool plain =
        !field.empty() && field.front() != '"' && field.find(' ') == std::string_view::npos;
    const std::string written = plain ? std::string(field) : '"' + std::string(field) + '"';
    if (!ReadsBackAs(written, field)) {
        return false;
    }
    text += written;
    return true;
}

// The folder is in the path of every job: what a name may not hold, it may
// not hold either, and a final backslash (once the settings have dropped a
// trailing separator) would escape a closing quote.
bool CanCarryFolder(std::string_view folder)
{
    for (const char c : folder) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    // Drops one trailing slash first, so a folder ending in a backslash and then a slash is still
    // refused.
    if (folder.ends_with('/')) {
        folder.remove_suffix(1);
    }
    return !folder.ends_with('\\');
}

}  // namespace

FormedCommandLine FormCommandLineText(int count, const char* const* arguments)
{
    FormedCommandLine formed;
    const std::span<const char* const> all(arguments, static_cast<std::size_t>(count));
    // Writes at most three fields; with fewer arguments, only those are written.
    for (std::size_t field = 0; field < all.size() && field < 3; ++field) {
        if (field > 0) {
            formed.text += ' ';
        }
        if (!AppendField(formed.text, all[field])) {
            formed.refusal = "The " + std::string(FieldNames[field]) + " argument [" + all[field] +
                             "] cannot be read back whole from the command line: in double quotes "
                             "(needed for a blank) a field can neither end in a backslash nor hold "
                             "a double quote.";
            return formed;
        }
    }
    // Checks the folder only when there is one: with fewer than three arguments, no folder check
    // is made.
    if (all.size() >= 3 && !CanCarryFolder(all[2])) {
        formed.refusal = "The Dirname argument [" + std::string(all[2]) +
                         "] holds a double quote, a control character or a final backslash, "
                         "which the jobs' command lines cannot carry.";
        return formed;
    }
    if (all.size() > 3) {
        JoinTemplateWords(all.subspan(3), formed.text, formed.refusal);
    }
    return formed;
}
