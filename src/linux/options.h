// The options that the Linux command line takes before ExecutableName, GNU
// style. The Windows command line has none: Skorvel.exe reads its first word
// as the program, whatever it looks like.
//
// One table holds every option: its name, its value, its range where it is a
// number, and its lines of --help. The reader and --help both come from it,
// and a test holds the man page and the README against it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "startup/settings.h"
#include "unix/log_lines.h"

enum class OptionsAction {
    Run,      // go on with the fields after `consumed` arguments
    Help,     // print the help to standard output, exit 0
    Version,  // print the version to standard output, exit 0
    Refused,  // a usage error: `refusal` says which option, exit 2
};

// What the options ask of the Linux front itself; everything else they ask
// is written straight into the settings.
struct LinuxOptions {
    OptionsAction action = OptionsAction::Run;
    int consumed = 0;       // arguments taken as options, `--` included
    std::string refusal;    // one line, for Refused
    bool quiet = false;     // --quiet: no line per job
    unsigned pollMs = 0;    // --poll=MS: scan the tree every MS on any file system; 0: none
    bool burst = false;     // --burst: side by side, the default all the same
    bool oneByOne = false;  // --one-by-one: each file of a pass settles in turn
    LogFormat logFormat = LogFormat::Text;  // --log-format=json: a JSON object a line
    std::string journal;            // --journal=PATH: the journal's file; empty: the default place
    unsigned journalKeepDays = 30;  // --journal-keep=DAYS: rows older than that are removed
    bool journalFullSync = false;   // --journal-sync=full: each commit on the disk before going on
    std::string metricsFile;        // --metrics-file=PATH; empty: none
};

enum class OptionId {
    Help,
    Version,
    Quiet,
    ScanAtStart,
    Poll,
    Burst,
    OneByOne,
    Jobs,
    Settle,
    Include,
    Exclude,
    FailedDir,
    Retries,
    JobOutput,
    Timeout,
    LogFormat,
    Journal,
    JournalKeep,
    JournalSync,
    MetricsFile,
    EndOfOptions,
};

// The values a number option takes, and the words its refusal uses: "a whole
// number of `unit` from `least` to `most`". Where `zeroMeans` is not empty,
// 0 is taken too, meaning that ("from 1 to 256, or 0 for one per CPU").
struct NumberRange {
    std::string_view unit;
    unsigned least;
    unsigned most;
    std::string_view zeroMeans;
};

struct OptionRow {
    OptionId id;
    std::string_view name;   // "--poll"
    std::string_view value;  // what follows its `=` in --help ("MS"); empty: it takes none
    std::string_view help;   // its lines in --help, after the option's column
    NumberRange number;      // for a number option; unit empty for the others
};

// Every option, in the order --help lists them.
std::span<const OptionRow> LinuxOptionTable();

// The Linux tool's own settings before any option: what the Windows command
// line leaves to its settings' defaults, the Linux tool chooses for itself.
void SetLinuxDefaults(Settings& settings);

// Reads the options at the front of `arguments` (the program's own name left
// out) into `settings` (whose other fields it leaves) and the front's own
// choices. They end at the first argument that does not begin with `-`, or
// after `--`, which lets a program named `-x` be given. --help and --version
// act at once, whatever follows. Any other argument beginning with `-` is
// refused rather than run as the program. The name patterns point into
// `arguments`, which must outlive the settings.
//
//   --quiet job 1,-1,1 /in %1   ->  Run, quiet, consumed 1
//   -- -x 1,-1,1 /in %1         ->  Run, consumed 1 (-x is the program)
//   --help --bogus              ->  Help
//   --bogus job ...             ->  Refused
//   -q job ...                  ->  Refused
//   --poll=1000 job ...         ->  Run, pollMs 1000, consumed 1
//   --poll=0 / --poll=x         ->  Refused (1 to 3600000 ms)
//   --failed-dir=/srv/failed    ->  Run, FailedDir "/srv/failed" (checked at
//                                   start against the drop folder: CheckFailedDir)
//   --failed-dir=               ->  Refused
//   --retries=3                 ->  Run, Retries 3
//   --retries=0 / --retries=x   ->  Refused (1 to 1000000)
//   --include=*.log job ...     ->  Run, Names.include {"*.log"}
//   --exclude=[a- job ...       ->  Refused (a malformed or empty pattern)
//   --burst --one-by-one job    ->  Refused (contrary ways of settling)
//   --job-output=inherit        ->  Run, JobOutputLines off (=lines: the default)
//   --job-output=x              ->  Refused
//   --timeout=90                ->  Run, JobTimeoutSeconds 90
//   --timeout=0 / --timeout=1m  ->  Refused (1 to 604800 s)
//   --log-format=json           ->  Run, logFormat Json (=text: the default)
//   --journal-sync=full         ->  Run, journalFullSync (=normal: the default)
//   --journal-sync=x            ->  Refused
//   --settle=0 / --settle=2000  ->  Run, SettleMs 0 / 2000 (0 to 60000)
//   --settle=x / --settle=      ->  Refused
//   --jobs=4                    ->  Run, MostJobs 4 (1 to 256)
//   --jobs=0                    ->  Run, MostJobs = the online CPUs (at most 256)
//   --jobs=257 / --jobs=x       ->  Refused
LinuxOptions ReadLinuxOptions(int count, const char* const* arguments, Settings& settings);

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

// The text that --help prints (ending in a line feed), its options from the table.
std::string HelpText();
