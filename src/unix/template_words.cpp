#include "unix/template_words.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "job/expand_params.h"
#include "unix/command_line.h"

namespace {

using Arguments = std::vector<std::string>;

struct Word {
    std::string text;          // means in a template what the word means alone
    bool placeholder = false;  // holds %1 or a %~ sequence
    bool quoting = false;      // holds a %~ sequence with q
};

// Reads `word` by the template's grammar and writes it so that it means in
// the middle of the template what it means as a whole template: a % at its
// end is doubled, a %~ sequence that its end closes gets its 1, and a % with
// a character that means nothing is left out (both expand to nothing).
Word ReadWord(std::string_view word)
{
    Word read;
    std::size_t at = 0;
    while (at < word.size()) {
        if (word[at] != '%') {
            read.text += word[at++];
            continue;
        }
        if (at + 1 == word.size()) {
            read.text += "%%";
            break;
        }
        const char next = word[at + 1];
        if (next == '%' || next == '1') {
            read.text += word.substr(at, 2);
            read.placeholder = read.placeholder || next == '1';
            at += 2;
        } else if (next == '~') {
            const std::size_t end = std::min(word.find('1', at + 2), word.size());
            const std::string_view sequence = word.substr(at + 2, end - (at + 2));
            read.text += "%~";
            read.text += sequence;
            read.text += '1';
            read.placeholder = true;
            read.quoting = read.quoting || sequence.find_first_of("qQ") != std::string_view::npos;
            at = end + 1;
        } else {
            at += 2;
        }
    }
    return read;
}

// Writes `text` as one argument by the rules that split the job's command
// line: in double quotes when `quote`, a double quote as \", and 2n
// backslashes for n before a quote (the closing one too).
void AppendArgument(std::string& out, std::string_view text, bool quote)
{
    if (quote) {
        out += '"';
    }
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(quote ? 2 * backslashes : backslashes, '\\');
    if (quote) {
        out += '"';
    }
}

std::string FormWord(const Word& word)
{
    if (word.quoting) {
        return word.text;
    }
    const bool quote = word.placeholder || word.text.empty() ||
                       word.text.find_first_of(" \t") != std::string::npos;
    std::string formed;
    AppendArgument(formed, word.text, quote);
    return formed;
}

// A file the words are tried on: a drop folder and a name.
struct Probe {
    std::string folder;
    std::string name;
};

// The folders and names of every shape that matters to the split: a blank or
// none in the folder, the name's base and its extension, and an extension or
// none.
std::vector<Probe> Probes()
{
    std::vector<Probe> probes;
    for (const char* folder : {"/d", "/d d"}) {
        for (const char* name : {"n", "n n", "n.x", "n n.x", "n.x x", "n n.x x"}) {
            probes.push_back({folder, name});
        }
    }
    return probes;
}

// The expansion of `templateText` for the probe; nothing if it does not fit.
std::optional<std::string> Expand(const std::string& templateText, const Probe& probe)
{
    // Each character of the template writes at most a whole path and quotes.
    std::vector<char> expansion(16 * templateText.size() + 64);
    const std::string fullPath = probe.folder + '/' + probe.name;
    if (!ExpandParams(expansion, templateText.c_str(), fullPath.c_str(), probe.name.c_str(),
                      probe.folder.c_str())) {
        return std::nullopt;
    }
    return std::string(expansion.data());
}

// The arguments that `templateText` gives a job for the probe, after its
// program; nothing if the expansion does not fit.
std::optional<Arguments> JobArguments(const std::string& templateText, const Probe& probe)
{
    const std::optional<std::string> expansion = Expand(templateText, probe);
    if (!expansion) {
        return std::nullopt;
    }
    Arguments arguments = SplitWindowsCommandLine(("p " + *expansion).c_str());
    arguments.erase(arguments.begin());
    return arguments;
}

// What `word` is to give a job for the probe: its expansion as one argument;
// for a word with %~q, the arguments that its own blanks and quotes make when
// no piece holds a blank (the probe's blanks hidden, then put back).
std::optional<Arguments> IntendedArguments(const std::string& word, bool quoting,
                                           const Probe& probe)
{
    if (!quoting) {
        const std::optional<std::string> expansion = Expand(word, probe);
        if (!expansion) {
            return std::nullopt;
        }
        return Arguments{*expansion};
    }
    char hidden = '\x01';
    while (hidden < '\x09' && word.find(hidden) != std::string::npos) {
        ++hidden;
    }
    if (hidden == '\x09') {
        return std::nullopt;
    }
    Probe hiding = probe;
    std::replace(hiding.folder.begin(), hiding.folder.end(), ' ', hidden);
    std::replace(hiding.name.begin(), hiding.name.end(), ' ', hidden);
    std::optional<Arguments> arguments = JobArguments(word, hiding);
    if (arguments) {
        for (std::string& argument : *arguments) {
            std::replace(argument.begin(), argument.end(), hidden, ' ');
        }
    }
    return arguments;
}

// Whether the formed template gives every probe the intended arguments.
bool CarriesAsIntended(std::span<const char* const> words, const std::string& templateText)
{
    for (const Probe& probe : Probes()) {
        Arguments intended;
        for (const char* word : words) {
            const std::optional<Arguments> part =
                IntendedArguments(word, ReadWord(word).quoting, probe);
            if (!part) {
                return false;
            }
            intended.insert(intended.end(), part->begin(), part->end());
        }
        if (JobArguments(templateText, probe) != intended) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool JoinTemplateWords(std::span<const char* const> words, std::string& text, std::string& refusal)
{
    std::string templateText;
    for (const char* word : words) {
        templateText += ' ';
        templateText += FormWord(ReadWord(word));
    }
    if (CarriesAsIntended(words, templateText)) {
        text += templateText;
        return true;
    }
    // Name the word at fault where one alone is.
    std::string culprit;
    for (const char* word : words) {
        if (!CarriesAsIntended(std::span(&word, 1), ' ' + FormWord(ReadWord(word)))) {
            culprit = word;
            break;
        }
    }
    refusal =
        culprit.empty() ? "The template arguments" : "The template argument [" + culprit + "]";
    refusal +=
        " cannot reach every job as written: a piece of a name could be cut at a blank or run "
        "into quotes. Give the placeholder a word of its own, or write %~q in each placeholder "
        "of the word and no other double quotes.";
    return false;
}
