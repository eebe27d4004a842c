/*
 * Keeps folder paths in one form: no trailing separator except a root's. IsRootFolder tells a root
 * apart, DropTrailingSeparators trims a buffer in place, and JoinFolderAndName adds a separator
 * only after a folder that is not a root.
 */
#include "startup/folder_path.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsRootFolder(std::string_view folder)
{
    if (folder.size() == 1) {
        return folder[0] == PathSeparator;
    }
    return folder.size() == 3 && IsAsciiLetter(folder[0]) && folder[1] == ':' &&
           folder[2] == PathSeparator;
}

void DropTrailingSeparators(std::span<char> folder)
{
    std::size_t length = std::strlen(folder.data());
    // The root check stops the trimming at a root: "D:\\" loses one separator, leaves "D:\", which
    // is a root, and stops there.
    while (length > 0 && folder[length - 1] == PathSeparator &&
           !IsRootFolder(std::string_view(folder.data(), length))) {
        folder[--length] = '\0';
    }
}

bool JoinFolderAndName(std::span<char> output, const char* folder, const char* name)
{
    const int separators = IsRootFolder(folder) ? 0 : 1;
    // "%.*s" with a precision of 0 or 1 prints none or just one character of PathSeparator, so
    // that character need not be NUL-ended.
    const int length = std::snprintf(output.data(), output.size(), "%s%.*s%s", folder, separators,
                                     &PathSeparator, name);
    return length >= 0 && static_cast<std::size_t>(length) < output.size();
}
