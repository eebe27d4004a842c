#include "unix/log_lines.h"

#include <array>
#include <cstdio>

std::string LocalTimeStamp(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    // The offset as +HH:MM: strftime's %z has no colon.
    const long offset = local.tm_gmtoff / 60;
    const long minutes = offset < 0 ? -offset : offset;
    std::snprintf(text.data() + length, text.size() - length, "%c%02ld:%02ld",
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text.data();
}
