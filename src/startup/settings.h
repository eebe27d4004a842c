#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "startup/name_filter.h"

// Every text of the settings, and each full path and command line, lives in a
// buffer of this size: 511 characters and the NUL.
inline constexpr std::size_t TextBufferSize = 512;

// How long a file's size and times must stand still before it runs.
inline constexpr std::uint32_t DefaultSettleMs = 500;
// The failure range when the command line gives fewer than two numbers:
// every exit code but 0 fails.
inline constexpr std::uint32_t DefaultFailureFrom = 1;
inline constexpr std::uint32_t DefaultFailureTo = 0xFFFFFFFF;
using TextBuffer = std::array<char, TextBufferSize>;

// The start-up values: read once from the command line (ReadSettings),
// each field's default the Windows tool's behaviour, completed from the platform (CompleteSettings:
// the folder made absolute, the program looked up), and only read after. Its fields carry the names
// of the usage text, in its CamelCase, as do those added beside them; the members of every other
// record are camelCase.
struct Settings {
    TextBuffer ExecutableName{};   // the program run for each file; never empty
    TextBuffer OptionsText{};      // "FailureRange,Priority" as typed; may be empty
    TextBuffer Dirname{};          // the drop folder (absolute once completed), less its trailing
                                   // separators but a root's
    const char* OtherParams = "";  // the template: the untouched rest of the command line
    std::uint32_t FailureFrom =
        DefaultFailureFrom;  // failure range, as 32-bit patterns (-1 is 0xFFFFFFFF)
    std::uint32_t FailureTo = DefaultFailureTo;
    std::uint32_t PriorityClass = NORMAL_PRIORITY_CLASS;  // IDLE_, NORMAL_ or HIGH_PRIORITY_CLASS
    TextBuffer SearchPattern{};  // Dirname, the separator (none after a root) and "*.*"
    // ExecutableName holds a blank and names a program whole: it then stands in
    // double quotes in each job's command line. Otherwise it stands as typed,
    // and the platform takes the program's name to end at a blank.
    bool WholeExecutableName = false;
    // Not on the Windows command line: set by a platform's own entry and options.
    // The template as words, null-ended, where the platform's entry has its
    // arguments apart (Linux): each word is a template of its own, and jobs
    // start from an argument list. Null: the template is OtherParams, and
    // jobs start from the command line.
    const char* const* TemplateWords = nullptr;
    bool ScanAtStart = false;  // one pass at start over the files already there
    // Up to this many jobs run at once, started in the listing's order as
    // slots free up; 1 as read: one job at a time, each waited for.
    std::uint32_t MostJobs = 1;
    // How long a free file's size and times must stand still before its job:
    // DefaultSettleMs as read; 0, where a platform's options ask, runs a file
    // as soon as no other process holds it.
    std::uint32_t SettleMs = DefaultSettleMs;
    // Settle the files of a pass side by side, one 500 ms for them all, and
    // take a file found just as it last settled as settled; each is checked
    // again just before its job. Off: each file waits its own 500 ms in turn.
    bool SettleTogether = false;
    // A file whose job failed is not run again unchanged before its back-off
    // has passed (1 s, doubling to 10 minutes), and fails again with one line.
    // Off: it runs again in every later pass, with the whole notice each time.
    bool BackOffFailures = false;
    // The platform is told of a file held by another process for HeldLongMs
    // (ReportHeldLong), where it keeps a log. Off: no clock is read for it.
    bool TellHeldLong = false;
    // Failed files, where a platform's own options ask (both need
    // BackOffFailures, which counts the failures of an unchanged file).
    // A file whose job failed is moved into this folder (absolute, on the drop
    // folder's file system, outside its tree) under its own name, or with
    // ".1", ".2"... added when the name is taken there. Empty: it stays.
    TextBuffer FailedDir{};
    // FailedDir opened at start (with FILE_FLAG_BACKUP_SEMANTICS): failed
    // files go into this very folder, whatever its path names later.
    HANDLE FailedFolder = nullptr;
    // After this many failures in a row of an unchanged file it is given up:
    // moved into FailedDir if there is one, else left in place and not run
    // again until it changes. 0: after the first failure when FailedDir is
    // set, else never.
    std::uint32_t Retries = 0;
    // The names taken from the drop folder (the stop marker is always
    // looked at); no patterns: every name.
    NameFilter Names{};
    // A job still running after this many seconds is stopped and judged a
    // failure that keeps its file. 0: jobs run as long as they take.
    std::uint32_t JobTimeoutSeconds = 0;
    // The platform reads each job's standard output and error and writes
    // them as lines that name the job's file. Off: the job writes straight
    // to the tool's own standard output and error.
    bool JobOutputLines = false;
    // A stop marker that cannot be removed (or a folder of its name) still
    // ends the tool with 0, and each later start in its first pass: where
    // notices are lines in a log, one says so. Off: nothing is shown, as a
    // message box there would hold every unattended start.
    bool SayWhenMarkerStays = false;
    // A successful job's file that could not be deleted is kept: not run
    // again until it changes. Off: it runs again in every later pass, its
    // notice told once for each content.
    bool KeepUndeletable = false;
    // The platform keeps a record of its jobs (RecallFailure): a failed file
    // that the tool's own memory does not hold (forgotten for newer ones, or
    // failed before the tool started) is looked up there, so that its
    // back-off, or its being given up, outlives both. Off: such a file runs
    // as a new one.
    bool RecallFailures = false;
};

// Fills `settings` from the command-line text (the program's own name already
// left out) and returns true, or returns false when the tool must refuse to
// start: the program or the folder is missing, or a field is too long for its
// buffer. A field is never cut: a shortened folder or program name would
// name something else. `settings.OtherParams` points into `commandLine`,
// which must outlive it. Makes no platform call.
bool ReadSettings(const char* commandLine, Settings& settings);

// Fills `settings` from the fields as the platform's entry has them apart:
// the program, "FailureRange,Priority" and the folder copied whole, and the
// template words (null-ended), which must outlive the settings. Refuses as
// ReadSettings does: an empty program or folder, or a field too long for its
// buffer. Any other text is taken as it is.
bool ReadSettingsFromFields(const char* program, const char* options, const char* folder,
                            const char* const* templateWords, Settings& settings);
