// On Windows a quit is the WM_QUIT message, which only the waits that look at
// the queue take: nothing else asks for one.
#include "platform/platform.h"

bool IsQuitAsked()
{
    return false;
}
