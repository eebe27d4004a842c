#pragma once

#include "platform/platform.h"
#include "startup/job_log.h"
#include "startup/settings.h"

// The caption of the usage notice, shown (with the platform's UsageText) when
// the command line cannot be read; the tool then ends with RefusedExitCode.
inline constexpr char UsageCaption[] = "Skorvel v0.3 Usage:";
inline constexpr int RefusedExitCode = 2;

// What a platform's own command line may ask for beyond the Windows one: the
// Linux options. WinMain runs with none of them.
struct StartChoices {
    bool scanAtStart;      // one pass over the files already there, before the first change
    bool settleTogether;   // settle the files of a pass side by side (see Settings)
    bool backOffFailures;  // a failed file waits before it runs again unchanged (see Settings)
    JobLog jobs;           // a line per job; none by default
    NameFilter names;      // the names taken (see Settings); every name by default
    std::uint32_t jobTimeoutSeconds;           // see Settings; 0 by default: no time-out
    bool jobOutputLines;                       // see Settings; off by default
    std::uint32_t settleMs = DefaultSettleMs;  // see Settings
    std::uint32_t mostJobs = 1;                // see Settings
    bool sayWhenMarkerStays;                   // see Settings; off by default
    bool keepUndeletable;                      // see Settings; off by default
    // Makes sure that this tool alone watches the folder (absolute, before
    // the watch is set up): 0 when it may go on, else the exit code to end
    // with, the platform having said why. None on Windows.
    int (*claimFolder)(const char* folder);
    // Checks the completed settings for what would fail every job (the
    // program cannot be started, the folder's files cannot be deleted),
    // before the folder is claimed: 0 when it may go on, else the exit code
    // to end with, the platform having said why. None on Windows, where a
    // job that cannot start shows its notice.
    int (*checkStart)(const Settings& settings);
};

// The steps of the entry: reads the settings from the command-line text,
// completes them from the platform and watches the folder. Returns the exit
// code: WatchFolder's, or RefusedExitCode. The text must live until it returns (the template points
// into it).
int RunTool(LPSTR commandLine, const StartChoices& choices);

// The steps after reading, for an entry that has filled the settings itself
// (ReadSettingsFromFields): completes them and watches the folder. The
// settings must live until it returns.
int RunToolWith(Settings& settings, const StartChoices& choices);
