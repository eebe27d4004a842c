// The options that the Linux command line takes before ExecutableName, GNU
// style. The Windows command line has none: Skorvel.exe reads its first word
// as the program, whatever it looks like.
#pragma once

#include <string>
#include <string_view>

#include "startup/name_filter.h"
#include "unix/log_lines.h"

enum class OptionsAction {
    Run,      // go on with the fields after `consumed` arguments
    Help,     // print the help to standard output, exit 0
    Version,  // print the version to standard output, exit 0
    Refused,  // a usage error: `refusal` says which option, exit 2
};

struct LinuxOptions {
    OptionsAction action = OptionsAction::Run;
    bool quiet = false;        // --quiet: no line per job
    bool scanAtStart = false;  // --scan-at-start: one pass over the files already there
    unsigned pollMs = 0;       // --poll=MS: scan the tree every MS on any file system; 0: none
    bool burst = false;        // --burst: side by side, the default all the same
    int consumed = 0;          // arguments taken as options, `--` included
    // Failed files.
    std::string failedDir;  // --failed-dir=DIR: where failed files go; empty: they stay
    unsigned retries = 0;   // --retries=N: failures before a file is given up; 0: none
    // --include=GLOB, --exclude=GLOB: the patterns point into `arguments`.
    NameFilter names{};
    bool oneByOne = false;  // --one-by-one: each file of a pass settles in turn
    // Jobs' output and time.
    bool jobOutputInherited = false;        // --job-output=inherit: jobs write to the tool's output
    unsigned timeoutSeconds = 0;            // --timeout=SECONDS: a job is stopped then; 0: never
    LogFormat logFormat = LogFormat::Text;  // --log-format=json: a JSON object a line
    unsigned settleMs = 500;                // --settle=MS: the quiet period; 0: none
    unsigned jobs = 1;                      // --jobs=N: jobs at once; 0 given: one per online CPU
    std::string refusal;                    // one line, for Refused
};

// Reads the options at the front of `arguments` (the program's own name left
// out). They end at the first argument that does not begin with `-`, or after
// `--`, which lets a program named `-x` be given. --help and --version act at
// once, whatever follows. Any other argument beginning with `-` is refused
// rather than run as the program.
//
//   --quiet job 1,-1,1 /in %1   ->  Run, quiet, consumed 1
//   -- -x 1,-1,1 /in %1         ->  Run, consumed 1 (-x is the program)
//   --help --bogus              ->  Help
//   --bogus job ...             ->  Refused
//   -q job ...                  ->  Refused
//   --poll=1000 job ...         ->  Run, pollMs 1000, consumed 1
//   --poll=0 / --poll=x         ->  Refused (1 to 3600000 ms)
//   --failed-dir=/srv/failed    ->  Run, failedDir "/srv/failed" (checked at
//                                   start against the drop folder: CheckFailedDir)
//   --failed-dir=               ->  Refused
//   --retries=3                 ->  Run, retries 3
//   --retries=0 / --retries=x   ->  Refused (1 to 1000000)
//   --include=*.log job ...     ->  Run, names.include {"*.log"}
//   --exclude=[a- job ...       ->  Refused (a malformed or empty pattern)
//   --burst --one-by-one job    ->  Refused (contrary ways of settling)
//   --job-output=inherit        ->  Run, jobOutputInherited (=lines: the default)
//   --job-output=x              ->  Refused
//   --timeout=90                ->  Run, timeoutSeconds 90
//   --timeout=0 / --timeout=1m  ->  Refused (1 to 604800 s)
//   --log-format=json           ->  Run, logFormat Json (=text: the default)
//   --settle=0 / --settle=2000  ->  Run, settleMs 0 / 2000 (0 to 60000)
//   --settle=x / --settle=      ->  Refused
//   --jobs=4                    ->  Run, jobs 4 (1 to 256)
//   --jobs=0                    ->  Run, jobs = the online CPUs (at most 256)
//   --jobs=257 / --jobs=x       ->  Refused
LinuxOptions ReadLinuxOptions(int count, const char* const* arguments);

// The refusal of the field FailureRange,Priority as the Linux command line
// takes it, one line; empty when it is whole numbers and nothing else. The
// Windows command line reads as far as it can and drops the rest, which
// turned `1-255` into 1 to 4294967295 and a range left out into the folder
// read as the range; here each is refused, with a hint.
//
//   ""                 ->  fine (the defaults 1,-1,1)
//   "1,-1,1" / "0x10,0377" / "7"  ->  fine
//   "1-255"            ->  refused: ... write 1,255
//   "1,255,"  "1,2,3,4"  "1,255 "  ->  refused: trailing text
//   "/srv/in" / "%1"   ->  refused: not a number, was the range left out
std::string RangeFieldRefusal(std::string_view field);

// The text that --help prints (ending in a line feed).
const char* HelpText();
