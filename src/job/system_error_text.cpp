/*
 * Fetches the platform's text for an error code into the caller's buffer, falls back to "error
 * <code>" when there is none, and trims trailing blanks, line ends and full stops.
 */
#include "job/system_error_text.h"

#include <cstdio>

bool SystemErrorText(DWORD code, std::span<char> text)
{
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  text.data(), static_cast<DWORD>(text.size()), nullptr);
    // A length that reaches the buffer's size would leave no room for the ending NUL, so it is
    // treated like no text at all.
    if (length == 0 || length >= text.size()) {
        std::snprintf(text.data(), text.size(), "error %u", static_cast<unsigned>(code));
        return false;
    }
    // Windows' texts end in ".\r\n".
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    text[length] = '\0';
    return true;
}
