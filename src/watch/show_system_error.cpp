#include "watch/show_system_error.h"

#include <array>
#include <cstdio>

#include "platform/platform.h"

void ShowSystemError(const char* caption)
{
    ShowSystemError(caption, GetLastError());
}

// The text shown is the platform's own, whole and as it comes (line end
// included), however long it is: so the platform allocates it. SystemErrorText
// asks for the same text for a reason inside a sentence of another notice: it
// allocates nothing, as notices about files must, trims the full stop and the
// line end, and gives only the code for a text longer than its fixed room.
// Built on it, this notice would show less.
void ShowSystemError(const char* caption, DWORD code)
{
    LPSTR text = nullptr;
    // With ALLOCATE_BUFFER the platform stores a pointer to its own allocation
    // where the buffer argument points.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        // No text for this code: the code alone still lets the user look it up.
        std::array<char, 64> fallback{};
        std::snprintf(fallback.data(), fallback.size(), "System error %u.",
                      static_cast<unsigned>(code));
        MessageBoxA(nullptr, fallback.data(), caption, MB_ICONINFORMATION);
        return;
    }
    MessageBoxA(nullptr, text, caption, MB_ICONINFORMATION);
    LocalFree(text);
}
