// The Linux command line: any arguments are either refused or formed into a
// text from which the tool's own reader gives back the program, the options
// and the folder exactly, and whose template hands every job each word as one
// argument, the word's own expansion, for any name that may run.
//
// Input: the arguments after the tool's name, separated by NUL bytes.

#include <array>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "job/expand_params.h"
#include "job/name_check.h"
#include "startup/folder_path.h"
#include "startup/settings.h"
#include "unix/command_line.h"

namespace {

constexpr std::size_t MostArguments = 8;

// Names of every shape a name's split depends on: blanks or none, an
// extension or none.
constexpr std::array<const char*, 5> Names{"report.txt", "my report.txt", "README", "a  b",
                                           "x.tar.gz"};

// Whether a word holds a %~ sequence with a q: such words are written as they
// stand and split like a Windows template, by the user's own design.
bool HasQuotingSequence(std::string_view word)
{
    for (std::size_t at = 0; at + 1 < word.size(); ++at) {
        if (word[at] != '%') {
            continue;
        }
        if (word[at + 1] == '%') {
            ++at;
            continue;
        }
        if (word[at + 1] != '~') {
            continue;
        }
        for (std::size_t end = at + 2; end < word.size() && word[end] != '1'; ++end) {
            if (word[end] == 'q' || word[end] == 'Q') {
                return true;
            }
        }
    }
    return false;
}

std::string Expand(const char* templateText, const std::string& fullPath, const char* name,
                   const char* folder)
{
    std::vector<char> expansion(ExpansionBufferSize);
    if (!ExpandParams(expansion, templateText, fullPath.c_str(), name, folder)) {
        return "(too long)";
    }
    return expansion.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size && texts.size() <= MostArguments; ++i) {
        if (data[i] == 0) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    if (texts.size() > MostArguments) {
        texts.pop_back();
    }
    std::vector<const char*> arguments;
    for (const std::string& text : texts) {
        arguments.push_back(text.c_str());
    }
    const FormedCommandLine formed =
        FormCommandLineText(static_cast<int>(arguments.size()), arguments.data());
    if (!formed.refusal.empty() || texts.size() < 3 || texts[0].empty() || texts[2].empty()) {
        return 0;
    }

    Settings settings{};
    if (!ReadSettings(formed.text.c_str(), settings)) {
        // Refused only for a field longer than its buffer (the folder's leaves
        // room for "/*.*"), or a folder that is nothing but separators.
        FUZZ_CHECK(texts[0].size() >= TextBufferSize || texts[1].size() >= TextBufferSize ||
                   texts[2].size() >= TextBufferSize - 4 ||
                   texts[2].find_first_not_of('/') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(texts[0] == settings.ExecutableName.data());
    FUZZ_CHECK(texts[1] == settings.OptionsText.data());
    TextBuffer folder{};
    FUZZ_CHECK(texts[2].size() < folder.size());
    std::memcpy(folder.data(), texts[2].c_str(), texts[2].size() + 1);
    DropTrailingSeparators(folder);
    FUZZ_CHECK(std::strcmp(folder.data(), settings.Dirname.data()) == 0);

    for (std::size_t i = 3; i < texts.size(); ++i) {
        if (HasQuotingSequence(texts[i])) {
            return 0;
        }
    }
    for (const char* name : Names) {
        TextBuffer fullPath{};
        if (!JoinFolderAndName(fullPath, settings.Dirname.data(), name)) {
            continue;
        }
        std::array<char, ExpansionBufferSize> expansion{};
        std::array<bool, ExpansionBufferSize> fromName{};
        if (!ExpandParams(expansion, fromName, settings.OtherParams, fullPath.data(), name,
                          settings.Dirname.data()) ||
            !IsNameSafeToRun(settings.ExecutableName.data(), name, expansion.data(), fromName)) {
            continue;
        }
        const std::string commandLine = "job " + std::string(expansion.data());
        const std::vector<std::string> job = SplitWindowsCommandLine(commandLine.c_str());
        FUZZ_CHECK(job.size() == texts.size() - 2);
        for (std::size_t i = 3; i < texts.size(); ++i) {
            FUZZ_CHECK(job[i - 2] ==
                       Expand(texts[i].c_str(), fullPath.data(), name, settings.Dirname.data()));
        }
    }
    return 0;
}
