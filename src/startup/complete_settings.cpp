#include "startup/complete_settings.h"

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

}  // namespace

Completion CompleteSettings(Settings& settings)
{
    return MakeDirnameAbsolute(settings);
}
