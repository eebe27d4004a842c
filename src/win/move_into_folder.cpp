// Moving a file into another folder, on Windows: MoveFileA, which fails
// rather than replace a file of the new name.
#include "platform/platform.h"

BOOL MoveIntoFolder(LPCSTR existing, HANDLE, LPCSTR, LPCSTR newPath)
{
    return MoveFileA(existing, newPath);
}
