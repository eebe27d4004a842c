/*
 * Wraps vsnprintf: a fit only when its untruncated length, which excludes the NUL, is below the
 * buffer size.
 */
#include "job/bounded_format.h"

#include <cstdarg>
#include <cstdio>

bool FormatFits(std::span<char> buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return length >= 0 && static_cast<std::size_t>(length) < buffer.size();
}
