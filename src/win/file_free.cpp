// Whether another process holds a file, on Windows: renaming a file onto its
// own name succeeds once no other process holds it open without sharing
// deletion, and fails with a sharing or lock violation while one does. The
// file itself stays as it was.
#include "platform/platform.h"

BOOL IsFileFree(LPCSTR fullPath, DWORD)
{
    return MoveFileA(fullPath, fullPath);
}
