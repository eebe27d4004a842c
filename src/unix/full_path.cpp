/*
 * Joins a relative path onto the working folder, then rebuilds it one component at a time,
 * dropping the empty and "." ones, so an empty path gives the working folder itself.
 */
#include "unix/full_path.h"

std::string FullPath(std::string_view workingFolder, std::string_view path)
{
    std::string joined;
    if (path.empty() || path[0] != '/') {
        joined.append(workingFolder).append("/");
    }
    joined.append(path);

    std::string full;
    std::size_t at = 0;
    while (at < joined.size()) {
        const std::size_t end = std::min(joined.find('/', at), joined.size());
        const std::string_view part = std::string_view(joined).substr(at, end - at);
        if (!part.empty() && part != ".") {
            full.append("/").append(part);
        }
        at = end + 1;
    }
    // When every component was dropped, as for "//", nothing was appended, so the root is
    // returned.
    return full.empty() ? std::string("/") : full;
}
