#include "platform/platform.h"

// Windows paths, and the simulated platform that models them.
extern const char PathSeparator = '\\';
extern const char ImpliedProgramExtension[] = ".exe";

// The listing pattern: what the Windows tool has always put above the reason.
const char* FolderNoticeCaption(const char*, const char* searchPattern)
{
    return searchPattern;
}
