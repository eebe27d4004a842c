// On Windows no one waits to hear that the watch is set up: the tool has no
// window and no log, and a service manager is not told.
#include "platform/platform.h"

void AnnounceWatch(const char*) {}
