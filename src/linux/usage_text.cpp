#include "platform/platform.h"

// The skorvel command as --help gives its form (options first, the template
// as words; the status query's form under it), and where the rest is: the
// Windows form would name a program that does not exist here and hide the
// options.
extern const char UsageText[] =
    "skorvel [OPTION]... ExecutableName FailureRange,Priority Dirname [OtherParams]...\n"
    "  or:  skorvel status [--json | --failed] [--journal=PATH] Dirname\n"
    "Try 'skorvel --help' for more information.";
