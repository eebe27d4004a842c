// Any command-line text: the token reader never reads past the text's NUL and
// always moves on, and ReadSettings either refuses or fills every field whole
// within its buffer, with the template pointing into the text.

#include <cstring>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "startup/folder_path.h"
#include "startup/next_token.h"
#include "startup/settings.h"

namespace {

bool EndsWithin(const TextBuffer& buffer)
{
    return std::memchr(buffer.data(), '\0', buffer.size()) != nullptr;
}

void CheckTokens(const std::string& text)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* at = begin;
    for (;;) {
        TextBuffer token;
        token.fill('\x7f');
        const TokenEnd next = NextToken(token, at);
        FUZZ_CHECK(next.next >= at && next.next <= end);
        FUZZ_CHECK(EndsWithin(token));
        if (!next.fits) {
            FUZZ_CHECK(token[0] == '\0');  // never cut: empty instead
        }
        if (next.next == at) {
            FUZZ_CHECK(at == end || token[0] == '\0');
            break;
        }
        at = next.next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = InputText(data, size);
    CheckTokens(text);

    Settings settings{};
    const bool accepted = ReadSettings(text.c_str(), settings);
    FUZZ_CHECK(settings.OtherParams >= text.c_str() &&
               settings.OtherParams <= text.c_str() + text.size());
    if (accepted) {
        FUZZ_CHECK(EndsWithin(settings.ExecutableName) && settings.ExecutableName[0] != '\0');
        FUZZ_CHECK(EndsWithin(settings.OptionsText));
        FUZZ_CHECK(EndsWithin(settings.Dirname));
        FUZZ_CHECK(EndsWithin(settings.SearchPattern));
        TextBuffer pattern{};
        FUZZ_CHECK(JoinFolderAndName(pattern, settings.Dirname.data(), "*.*"));
        FUZZ_CHECK(std::strcmp(settings.SearchPattern.data(), pattern.data()) == 0);
        const std::uint32_t priority = settings.PriorityClass;
        FUZZ_CHECK(priority == IDLE_PRIORITY_CLASS || priority == NORMAL_PRIORITY_CLASS ||
                   priority == HIGH_PRIORITY_CLASS);
    }
    return 0;
}
