#include "job/failed_folder.h"

#include "job/bounded_format.h"
#include "platform/platform.h"
#include "startup/folder_path.h"

namespace {

// Enough for a folder that failed files pile up in under one name, and few
// enough that a full one is told at once rather than tried for ever.
constexpr unsigned MostSuffixes = 999;

constexpr bool NameTaken(DWORD lastError)
{
    return lastError == ERROR_ALREADY_EXISTS || lastError == ERROR_FILE_EXISTS;
}

}  // namespace

FailedMove MoveToFailedFolder(const Settings& settings, const char* fullPath, const char* name,
                              TextBuffer& movedTo)
{
    TextBuffer suffixed{};
    for (unsigned suffix = 0; suffix <= MostSuffixes; ++suffix) {
        const char* nameThere = name;
        if (suffix != 0) {
            if (!FormatFits(suffixed, "%s.%u", name, suffix)) {
                return FailedMove::TooLong;
            }
            nameThere = suffixed.data();
        }
        if (!JoinFolderAndName(movedTo, settings.FailedDir.data(), nameThere)) {
            return FailedMove::TooLong;
        }
        if (MoveIntoFolder(fullPath, settings.FailedFolder, nameThere, movedTo.data()) != 0) {
            return FailedMove::Moved;
        }
        if (!NameTaken(GetLastError())) {
            return FailedMove::NotMoved;
        }
    }
    return FailedMove::NotMoved;
}
