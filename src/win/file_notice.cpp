// The notice about a file on Windows: a message box. A Windows name holds no
// byte below 0x20, so it needs no care in the text.
#include "platform/platform.h"

int ShowFileNotice(const char*, const char*, const char* text, const char* caption, UINT type)
{
    return MessageBoxA(nullptr, text, caption, type);
}
