#include "job/notice.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "startup/settings.h"

namespace {

// The longest notice holds the command line's two parts (510 characters at
// most together), the full path (511), a reason (255) and its own words, and
// where failed files are given up, what became of the file (a path and a
// reason more): a buffer of its own, so that a job whose command line fits is
// never refused for its notice.
using NoticeBuffer = std::array<char, 5 * TextBufferSize>;

void ShowFormatted(const char* folder, const char* fileName, const char* caption, UINT style,
                   const char* format, va_list args)
{
    NoticeBuffer text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    ShowFileNotice(folder, fileName, text.data(), caption, style);
}

}  // namespace

void ShowNotice(const char* folder, const char* fileName, const char* caption, UINT style,
                const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ShowFormatted(folder, fileName, caption, style, format, args);
    va_end(args);
}

void ShowRefusal(const char* folder, const char* fileName, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ShowFormatted(folder, fileName, RefusalCaption, MB_OK, format, args);
    va_end(args);
}
