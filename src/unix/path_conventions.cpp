#include "platform/platform.h"

// POSIX paths.
extern const char PathSeparator = '/';
extern const char ImpliedProgramExtension[] = "";
