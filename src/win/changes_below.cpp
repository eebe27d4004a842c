// A change notification on Windows says that something changed in the tree,
// not where: every pass lists the folder.
#include "platform/platform.h"

bool ChangedOnlyBelow(HANDLE)
{
    return false;
}
