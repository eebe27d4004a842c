#pragma once

#include "platform/platform.h"
#include "startup/settings.h"

// The caption of the usage notice, shown (with the platform's UsageText) when
// the command line cannot be read; the tool then ends with RefusedExitCode.
inline constexpr char UsageCaption[] = "Skorvel v0.3 Usage:";
inline constexpr int RefusedExitCode = 2;

// The steps of the Windows entry: reads the fields of the command-line text
// into `settings` (leaving its other fields as the caller set them),
// completes them from the platform and watches the folder. Returns the exit
// code: WatchFolder's, or the one CompleteForWatch ends with. The text must
// live until it returns (the template points into it).
int RunTool(LPSTR commandLine, Settings& settings);

// Completes settings that have been read (CompleteSettings): 0 when the
// watch may begin, else the exit code to end with, the notice having said
// why: RefusedExitCode for a field that no longer fits, WatchLostExitCode
// when the platform cannot tell the folder's full path.
int CompleteForWatch(Settings& settings);
