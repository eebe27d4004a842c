#include "platform/platform.h"

// POSIX paths.
extern const char PathSeparator = '/';
extern const char ImpliedProgramExtension[] = "";

// The folder, as the user gave it to the tool (made absolute): the listing
// pattern is only how the core asks for the folder's entries.
const char* FolderNoticeCaption(const char* folder, const char*)
{
    return folder;
}
