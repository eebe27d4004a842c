#include "job/failed_folder.h"

#include "job/bounded_format.h"
#include "platform/platform.h"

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
    for (unsigned suffix = 0; suffix <= MostSuffixes; ++suffix) {
        const bool fits = suffix == 0 ? FormatFits(movedTo, "%s%c%s", settings.FailedDir.data(),
                                                   PathSeparator, name)
                                      : FormatFits(movedTo, "%s%c%s.%u", settings.FailedDir.data(),
                                                   PathSeparator, name, suffix);
        if (!fits) {
            return FailedMove::TooLong;
        }
        if (MoveFileA(fullPath, movedTo.data()) != 0) {
            return FailedMove::Moved;
        }
        if (!NameTaken(GetLastError())) {
            return FailedMove::NotMoved;
        }
    }
    return FailedMove::NotMoved;
}
