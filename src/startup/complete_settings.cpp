#include "startup/complete_settings.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "startup/folder_path.h"

namespace {

Completion MakeDirnameAbsolute(Settings& settings)
{
    TextBuffer full{};
    const DWORD length = GetFullPathNameA(settings.Dirname.data(), static_cast<DWORD>(full.size()),
                                          full.data(), nullptr);
    if (length == 0) {
        return Completion::Failed;
    }
    // A result too long for the buffer comes back as the size it would need.
    if (length >= full.size()) {
        return Completion::TooLong;
    }
    // Windows keeps a trailing separator, and reads "D:\drop/" as "D:\drop\".
    DropTrailingSeparators(full);
    if (!JoinFolderAndName(settings.SearchPattern, full.data(), "*.*")) {
        return Completion::TooLong;
    }
    settings.Dirname = full;
    return Completion::Complete;
}

bool IsFile(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HasExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos &&
           name.find_first_of("\\/:", dot) == std::string_view::npos;
}

// Whether `program`, holding a blank or a tab, names a file whole. A name
// with a double quote cannot be put in quotes, and stays as typed.
bool NamesWholeProgram(const char* program)
{
    if (std::strpbrk(program, " \t") == nullptr || std::strchr(program, '"') != nullptr) {
        return false;
    }
    if (IsFile(program)) {
        return true;
    }
    if (ImpliedProgramExtension[0] == '\0' || HasExtension(program)) {
        return false;
    }
    std::array<char, TextBufferSize + 8> withExtension{};
    const int length = std::snprintf(withExtension.data(), withExtension.size(), "%s%s", program,
                                     ImpliedProgramExtension);
    return length >= 0 && static_cast<std::size_t>(length) < withExtension.size() &&
           IsFile(withExtension.data());
}

}  // namespace

Completion CompleteSettings(Settings& settings)
{
    const Completion folder = MakeDirnameAbsolute(settings);
    if (folder != Completion::Complete) {
        return folder;
    }
    settings.WholeExecutableName = NamesWholeProgram(settings.ExecutableName.data());
    return Completion::Complete;
}
