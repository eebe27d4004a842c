// The Linux command line: any fields are taken whole or refused only for
// being empty or too long, and each template word that is carried hands
// every job that may run on a name the arguments the word says: its
// expansion as one argument, or for a word with %~q what Windows would make
// of its expansion on the job's command line.
//
// Input: the arguments after the tool's name, separated by NUL bytes.

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/expand_params.h"
#include "job/job_arguments.h"
#include "job/name_check.h"
#include "startup/folder_path.h"
#include "startup/settings.h"

namespace {

constexpr std::size_t MostArguments = 8;

// Names of every shape a name's split depends on: blanks or none, an
// extension or none.
constexpr std::array<const char*, 5> Names{"report.txt", "my report.txt", "README", "a  b",
                                           "x.tar.gz"};

bool HoldsQuotingSequence(std::string_view word)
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

std::vector<std::string> Listed(const ArgumentList& list)
{
    return {list.pointers.begin(), list.pointers.begin() + static_cast<long>(list.count)};
}

// What Windows makes of the word's expansion on a job's command line.
std::vector<std::string> SplitOnWindows(const std::string& word, const char* fullPath,
                                        const char* name, const char* folder, bool& fits)
{
    std::vector<char> expansion(ExpansionBufferSize);
    fits = ExpandParams(expansion, word.c_str(), fullPath, name, folder);
    ArgumentList split;
    AppendSplitLine(split, std::string("p ") + expansion.data());
    fits = fits && split.fits;
    std::vector<std::string> arguments = Listed(split);
    arguments.erase(arguments.begin());
    return arguments;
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
    while (texts.size() < 3) {
        texts.emplace_back();
    }
    std::vector<const char*> words;
    for (std::size_t i = 3; i < texts.size(); ++i) {
        words.push_back(texts[i].c_str());
    }
    words.push_back(nullptr);

    Settings settings{};
    if (!ReadSettingsFromFields(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), words.data(),
                                settings)) {
        // Refused only for an empty or too long field (the folder's leaves
        // room for "/*.*").
        FUZZ_CHECK(texts[0].empty() || texts[2].empty() || texts[0].size() >= TextBufferSize ||
                   texts[1].size() >= TextBufferSize || texts[2].size() >= TextBufferSize - 4);
        return 0;
    }
    FUZZ_CHECK(texts[0] == settings.ExecutableName.data());
    FUZZ_CHECK(texts[1] == settings.OptionsText.data());
    TextBuffer folder{};
    std::memcpy(folder.data(), texts[2].c_str(), texts[2].size() + 1);
    DropTrailingSeparators(folder);
    FUZZ_CHECK(std::strcmp(folder.data(), settings.Dirname.data()) == 0);
    // The model reads the folder on a Windows command line, where a quote in
    // it would be the line's.
    const bool modelled = std::strpbrk(folder.data(), "\"\t") == nullptr;

    for (const char* name : Names) {
        TextBuffer fullPath{};
        if (!JoinFolderAndName(fullPath, settings.Dirname.data(), name)) {
            continue;
        }
        for (std::size_t i = 3; i < texts.size(); ++i) {
            const std::string& word = texts[i];
            const bool quoting = HoldsQuotingSequence(word);
            FUZZ_CHECK(quoting || IsWordCarried(word));
            if (!IsWordCarried(word)) {
                continue;
            }
            ArgumentList list;
            AppendWordArguments(list, word, fullPath.data(), name, settings.Dirname.data());
            std::vector<char> expansion(ExpansionBufferSize);
            std::array<bool, ExpansionBufferSize> fromName{};
            if (!list.fits ||
                !ExpandParams(expansion, fromName, word.c_str(), fullPath.data(), name,
                              settings.Dirname.data()) ||
                !IsNameSafeToRun(settings.ExecutableName.data(), name, expansion.data(),
                                 fromName)) {
                continue;
            }
            if (!quoting) {
                FUZZ_CHECK(Listed(list) == std::vector<std::string>{expansion.data()});
                continue;
            }
            bool fits = true;
            const std::vector<std::string> windows =
                SplitOnWindows(word, fullPath.data(), name, settings.Dirname.data(), fits);
            FUZZ_CHECK(!fits || !modelled || Listed(list) == windows);
        }
    }
    return 0;
}
