#include "platform/platform.h"

// The Windows command line, as the usage notice has always shown it.
extern const char UsageText[] =
    "Skorvel.exe ExecutableName FailureRange,Priority Dirname OtherParams";
