/*
 * Reads the leading options of the Linux command line into Settings and LinuxOptions, and builds
 * the --help text from the same table. ReadLinuxOptions walks the arguments and FindOption matches
 * each against the Options rows. ApplyOption sends numeric rows through ReadNumber and ApplyNumber
 * and the others to their own readers; any failure leaves a refusal message and the Refused
 * action. SetLinuxDefaults must run first, because option values overwrite its fields.
 * RangeFieldRefusal separately checks the FailureRange,Priority field, and HelpText joins
 * HelpHead, each row's aligned description and HelpTail.
 */
#include "linux/options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/read_numbers.h"
#include "unix/internal.h"
#include "unix/notice_text.h"

namespace {

// Printed before the option rows; it ends with a line feed, so the first row that AddHelpLines
// writes starts on a line of its own.
constexpr std::string_view HelpHead =
    R"(Usage: skorvel [OPTION]... ExecutableName FailureRange,Priority Dirname [OtherParams]...
  or:  skorvel status [--json | --failed] [--journal=PATH] Dirname

Watches the folder Dirname. For each file that lands in it, once no process
has it open for writing and its size has settled, runs ExecutableName with
the parameter template OtherParams in Dirname, one job at a time. When the
job's exit code is outside the failure range the file is deleted; otherwise
it stays and a notice says why.

Options (before ExecutableName only):
)";

// Appended after the last row; its opening line feed leaves a blank line between the rows and
// Fields. The defaults it states for an empty FailureRange field are what RangeFieldRefusal lets
// through.
constexpr std::string_view HelpTail = R"(
Fields:
  ExecutableName    the program run for each file; a name with a blank is
                    looked up whole at start. A bare name is searched on
                    PATH, a path is taken from the tool's working folder (not
                    Dirname, where jobs run); one that is not an executable
                    file is refused at start
  FailureRange,Priority
                    from,to,priority: exit codes from `from` up to `to` are
                    failures (wrapping past 0xFFFFFFFF to 0); any other code
                    deletes the file. Priority 0 or less is idle, 1 normal,
                    2 or more high. Decimal, 0x hexadecimal or 0-led octal,
                    separated by commas and nothing else: 1-255 is refused
                    (write 1,255), and so is a field left out. Fewer than two
                    numbers ("") give 1,-1,1: only exit code 0 succeeds.
                      1,-1,1     only 0 succeeds, normal priority
                      -5,5,0     -5 to 5 fail, idle priority
                      1,255,2    1 to 255 fail, high priority
  Dirname           the drop folder; a relative one is made absolute at start.
                    The tool's user must be able to delete files in it
                    (write and search permission, on a mount for writing), or
                    it is refused at start; a sticky one (chmod +t) of
                    another user gets a warning: there only the user's own
                    files can be deleted
  OtherParams       the parameter template, one word per argument

Template:
  %1                the file's full path
  %%                one %
  %~LETTERS1        each letter in turn: f full path, p drop folder, n name
                    without its last extension, x or e the extension without
                    its dot, q quote the piece when the file's full path,
                    folder or name holds a blank (the piece itself may hold
                    none); any other character stands for itself
  A word holding %~q...1 is split at its own blanks; any other word reaches
  the job as one argument: skorvel job 1,-1,1 /in -o %~qf1

Names that begin with a dot, names that --include and --exclude leave out
and subfolders are never run. A file named
close! (any case) ends the tool; it is deleted.

Signals: SIGINT, SIGTERM or SIGHUP end the tool once the running job has
ended and been judged (at once while idle); a second one stops the job (its
process group: SIGTERM, then SIGKILL after 2 s), leaves its file in place
and ends the tool with 3.

One tool per folder: a second skorvel on a folder that one watches, by any
path, does not start (exit status 2).

Output: once the watch on Dirname is set up (a file dropped from then on is
run), a line "TIME watching Dirname"; then a line per job, each job's own
output (see --job-output), and the notices (a line with the time and the
caption, the notice's further lines indented below it). All go to standard error; nothing is written to standard output
but by --help and --version. Keep standard error out of the drop folder.

Status: skorvel status reads Dirname's journal (the default one, or PATH)
and the folder, and prints who watches it, the jobs running, how many files
wait, those backing off after a failure and those failed for good, and the
jobs that succeeded in the last hour and day; with --json as one JSON
object, with --failed each failed file with how its job ended. It only
reads, while a tool runs or not; a missing journal ends it with 2.

Exit status:
  0   stopped by the stop marker close! (even one that could not be
      deleted) or by a quit signal (a second one too, while no job runs);
      --help, --version
  1   the drop folder cannot be watched, or was deleted or replaced, or a
      job of an ended tool still runs on it
  2   a usage error (a missing or unusable field, an unknown option or an
      option's unusable value), or another tool already watches the drop
      folder
  3   a second quit signal stopped the running job (its file stays)
)";

// An hour: a longer interval would leave a change unseen for longer than any
// user would wait for a file to run.
constexpr unsigned MostPollMs = 3600000;
// More failures than anyone would wait for before giving a file up.
constexpr unsigned MostRetries = 1000000;
// A minute: a writer that pauses longer than that must close the file or
// rename it into the folder, which the hold test sees.
constexpr unsigned MostSettleMs = 60000;
// A hundred years: longer than any journal is kept.
constexpr unsigned MostJournalKeepDays = 36500;
// A week: a job that may take longer is one to run without a time-out.
constexpr unsigned MostTimeoutSeconds = 604800;

// One row per option, in the order FindOption tries them and --help lists them. A row whose
// NumberRange has a unit is numeric and goes to ApplyNumber; a row with an empty value column is a
// flag that must be written exactly, and any other needs NAME=VALUE. For --jobs the range starts
// at 0 and zeroMeans names what 0 stands for, which ReadNumber uses both to admit 0 and to word
// its refusal. Each help text's line feeds become new lines indented to HelpColumn.
constexpr std::array<OptionRow, 21> Options{{
    {OptionId::Help, "--help", "", "print this help and exit", {}},
    {OptionId::Version, "--version", "", "print the version and exit", {}},
    {OptionId::Quiet,
     "--quiet",
     "",
     "write none of the tool's own lines but the notices: no\n"
     "start and stop lines, watching line, line per job or\n"
     "line for a file held long (the jobs' output still goes)",
     {}},
    {OptionId::ScanAtStart,
     "--scan-at-start",
     "",
     "run the files already in Dirname at start (after a crash\n"
     "or a reboot); without it they wait for the first change",
     {}},
    {OptionId::Poll, "--poll", "MS",
     "also scan Dirname's tree every MS milliseconds for changes\n"
     "made by other hosts, on any file system (network and FUSE\n"
     "file systems are scanned without it, every 2 s or more).\n"
     "The interval is kept however much the scans cost: 10,000\n"
     "files on FUSE at --poll=2000 take about 5.5 % of a core,\n"
     "where the tool's own pace takes 0.4 %",
     NumberRange{"milliseconds", 1, MostPollMs, ""}},
    {OptionId::Burst,
     "--burst",
     "",
     "settle the files of a pass side by side, which is the\n"
     "default: it changes nothing and is kept for the command\n"
     "lines that give it. Side by side, all the files of a pass\n"
     "share one 500 ms wait, and a file unchanged since it last\n"
     "settled (one whose job failed, say) does not wait again;\n"
     "each file is still checked just before its job, and one\n"
     "still held or written is set aside while the files\n"
     "behind it run, and runs once let go and settled",
     {}},
    {OptionId::OneByOne,
     "--one-by-one",
     "",
     "settle the files of a pass one after another instead,\n"
     "each with a 500 ms wait of its own just before its job;\n"
     "a held file holds up the files behind it",
     {}},
    {OptionId::Jobs, "--jobs", "N",
     "run up to N jobs at once (1 to 256; 0: one per online\n"
     "CPU), started in the listing's order as jobs end; each\n"
     "is judged by itself, and close! or a signal start no\n"
     "new one and wait for those that run. Without it one job\n"
     "runs at a time",
     NumberRange{"jobs", 0, MostJobsAtOnce, "one per CPU"}},
    {OptionId::Settle, "--settle", "MS",
     "the quiet period: a file runs once no other process\n"
     "holds it and its size and times have stood still for MS\n"
     "milliseconds (0 to 60000; 500 without the option). 0\n"
     "runs it as soon as no process holds it for writing: safe\n"
     "for writers that rename finished files into Dirname or\n"
     "write each file in one open and close it",
     NumberRange{"milliseconds", 0, MostSettleMs, ""}},
    {OptionId::Include,
     "--include",
     "GLOB",
     "take only the files whose name matches GLOB; repeatable\n"
     "(a name that matches any of them is taken). Without it\n"
     "every name is taken",
     {}},
    {OptionId::Exclude,
     "--exclude",
     "GLOB",
     "never take a file whose name matches GLOB; repeatable,\n"
     "and it wins over --include. A GLOB is matched against\n"
     "the name (not the path), case-sensitively: * any run of\n"
     "characters, ? one character, [a-z] one of a set, [!a-z]\n"
     "one not of it, \\ makes the next character stand for\n"
     "itself; quote it from the shell. A GLOB still in its\n"
     "quotes ('*.jpg', kept by a file of settings) is refused.\n"
     "A file not taken is never waited for, run or deleted;\n"
     "close! always counts",
     {}},
    {OptionId::FailedDir,
     "--failed-dir",
     "DIR",
     "move a file whose job failed into the folder DIR (which\n"
     "must exist on the drop folder's file system and mount,\n"
     "not a bind mount of it, outside Dirname's tree); a name\n"
     "taken there gets .1, .2... added, nothing there is\n"
     "overwritten. The notice says where the file went. With\n"
     "--retries, only once it is given up",
     {}},
    {OptionId::Retries, "--retries", "N",
     "give a file up after N failures in a row unchanged: it is\n"
     "moved into the failed folder if there is one, else it\n"
     "stays and is not run again until it changes. Without\n"
     "either option a failed file stays and is run again after\n"
     "1 s, then 2, 4... up to 10 minutes while unchanged",
     NumberRange{"failures", 1, MostRetries, ""}},
    {OptionId::JobOutput,
     "--job-output",
     "HOW",
     "lines (the default): read each job's standard output and\n"
     "error and write them to standard error as lines that\n"
     "begin with the time and the file (\"TIME FILE| text\";\n"
     "control bytes escaped, a line over 2048 bytes cut with\n"
     "\" [line cut]\"); inherit: the job writes straight to the\n"
     "tool's standard output and error, as it comes",
     {}},
    {OptionId::Timeout, "--timeout", "SECONDS",
     "stop a job still running after SECONDS (1 to 604800):\n"
     "SIGTERM to its process group, SIGKILL after 2 s; it is\n"
     "judged a failure, its file kept, and the notice says it\n"
     "timed out. Without it a job runs as long as it takes",
     NumberRange{"seconds", 1, MostTimeoutSeconds, ""}},
    {OptionId::LogFormat,
     "--log-format",
     "FORM",
     "text (the default) or json: each line of standard error\n"
     "is then one JSON object with \"time\", \"event\" and, as\n"
     "they apply, \"file\", \"exit_code\", \"duration\", \"outcome\"\n"
     "and \"text\"",
     {}},
    {OptionId::Journal,
     "--journal",
     "PATH",
     "the journal: every job is recorded in the SQLite\n"
     "database PATH (made where there is none): its file,\n"
     "times, exit code and what became of the file, in the\n"
     "table jobs, which sqlite3 may read while the tool runs.\n"
     "Without it the journal is in $STATE_DIRECTORY, else\n"
     "$XDG_STATE_HOME/skorvel, else ~/.local/state/skorvel,\n"
     "named from Dirname's path; none keeps no journal. A\n"
     "file that is no journal, or one of a newer version, is\n"
     "refused at start",
     {}},
    {OptionId::JournalKeep, "--journal-keep", "DAYS",
     "keep the journal's rows of jobs that ended in the last\n"
     "DAYS days (1 to 36500; 30 without it); older ones are\n"
     "removed at start and once an hour, so that the journal\n"
     "stays in bounds however long the tool runs",
     NumberRange{"days", 1, MostJournalKeepDays, ""}},
    {OptionId::JournalSync,
     "--journal-sync",
     "MODE",
     "how far each of the journal's commits goes before the\n"
     "tool goes on: normal (the default) survives the tool's\n"
     "death, while a power cut may lose the last rows, so\n"
     "that a job whose recorded success was lost runs again;\n"
     "full waits until each commit is on the disk, so that a\n"
     "recorded success survives a power cut too",
     {}},
    {OptionId::MetricsFile,
     "--metrics-file",
     "PATH",
     "write the tool's metrics for Prometheus to PATH, in the\n"
     "node exporter's textfile format, at most every 5 s and\n"
     "at the end: jobs by outcome, files by state, the jobs'\n"
     "run times; written whole (renamed into place)",
     {}},
    {OptionId::EndOfOptions,
     "--",
     "",
     "end the options (for a program whose name begins with -)",
     {}},
}};

// The column at which --help's text of an option begins.
constexpr std::size_t HelpColumn = 20;

void AddHelpLines(const OptionRow& row, std::string& text)
{
    std::string shown = "  " + std::string(row.name);
    if (!row.value.empty()) {
        shown += "=" + std::string(row.value);
    }
    // Pads to HelpColumn while at least one blank still fits before it, else adds one blank: "
    // --poll=MS" has 11 characters and gets 9 blanks, while "  --journal-keep=DAYS" has 21 and
    // gets 1, so its text starts past the column.
    shown.append(shown.size() + 1 < HelpColumn ? HelpColumn - shown.size() : 1, ' ');
    text += shown;
    std::string_view rest = row.help;
    // Each line feed in the help starts a new output line indented by HelpColumn; the last piece,
    // found with npos, gets its own closing line feed and ends the row.
    for (;;) {
        const std::size_t end = rest.find('\n');
        text += rest.substr(0, end);
        text += '\n';
        if (end == std::string_view::npos) {
            return;
        }
        rest.remove_prefix(end + 1);
        text.append(HelpColumn, ' ');
    }
}

// A flag row matches only its exact text, so "--quiet=1" is unknown. A valued row needs its name
// and then '=': "--poll" alone matches nothing and is refused as unknown, "--pollx=5" does not
// match --poll, and "--poll=" matches with an empty value, which is left to the row's reader.
const OptionRow* FindOption(std::string_view argument)
{
    for (const OptionRow& row : Options) {
        if (row.value.empty()
                ? argument == row.name
                : argument.size() > row.name.size() && argument.starts_with(row.name) &&
                      argument[row.name.size()] == '=') {
            return &row;
        }
    }
    return nullptr;
}

// Reads a number option's value: digits only, within its range. False, with
// the refusal that names the option and its range, for anything else.
bool ReadNumber(const OptionRow& row, std::string_view argument, std::string_view digits,
                unsigned& value, std::string& refusal)
{
    const NumberRange& range = row.number;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With zeroMeans set, the floor drops to 0, so 0 is admitted besides least to most; the
    // refusal then states the range from 1 and adds "or 0 for" its meaning, as --jobs's does.
    const unsigned least = range.zeroMeans.empty() ? range.least : 0;
    // from_chars into an unsigned takes no sign or blank, so "-1" and " 5" fail. The end test
    // refuses the trailing "ms" in "500ms", and a value past unsigned's range comes back as an
    // error rather than wrapping. Empty digits are refused outright.
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
        value >= least && value <= range.most) {
        return true;
    }
    refusal = "skorvel: " + std::string(row.name) + " takes a whole number of " +
              std::string(range.unit) + " from " +
              std::to_string(range.zeroMeans.empty() ? range.least : 1) + " to " +
              std::to_string(range.most) +
              (range.zeroMeans.empty() ? "" : ", or 0 for " + std::string(range.zeroMeans)) +
              ", not '" + EscapeNoticeCaption(argument) + "'";
    return false;
}

// Reads a value that is one of two words: true for `first`, false for
// `second`. False, with the refusal, for any other.
bool ReadChoice(const OptionRow& row, std::string_view argument, std::string_view value,
                std::string_view first, std::string_view second, bool& isFirst,
                std::string& refusal)
{
    // Compared exactly and case-sensitively: "JSON" or "lines " is refused. isFirst is written
    // only on success, so the caller's value stays untouched on a refusal.
    if (value == first || value == second) {
        isFirst = value == first;
        return true;
    }
    refusal = "skorvel: " + std::string(row.name) + " takes " + std::string(first) + " or " +
              std::string(second) + ", not '" + EscapeNoticeCaption(argument) + "'";
    return false;
}

// Whether `pattern` begins and ends with the same quote, as '*.jpg' does
// when read from a file that kept the quotes a shell would have taken away.
// As written it matches only names in quotes, which no one means: every
// file would be left out, silently.
bool IsQuotedWhole(std::string_view pattern)
{
    // A lone quote is too short to count, and a mismatched pair such as 'a.jpg" is not caught
    // here; it is left to GlobProblem.
    return pattern.size() >= 2 && (pattern.front() == '\'' || pattern.front() == '"') &&
           pattern.back() == pattern.front();
}

// Adds the pattern of --include=GLOB or --exclude=GLOB (`argument` whole,
// which lives as long as the settings) to `patterns`; false, with the
// refusal, when it is malformed or one too many.
bool AddNamePattern(const char* argument, std::string_view option,
                    std::array<const char*, MostNamePatterns>& patterns, std::size_t& count,
                    std::string& refusal)
{
    // `option` carries its '=', which is dropped for the messages: "--include=" names itself
    // "--include".
    const std::string_view name = option.substr(0, option.size() - 1);
    // No copy is made: the pattern is a pointer just past the '=' in the argument's own text.
    const char* pattern = argument + option.size();
    // Quotes are tested before GlobProblem, so a quoted pattern gets the hint about quotes rather
    // than a syntax complaint.
    if (IsQuotedWhole(pattern)) {
        refusal = "skorvel: " + std::string(name) + " takes the name pattern without quotes, not " +
                  EscapeNoticeCaption(pattern) +
                  ": remove the quotes (a shell takes them away; a file of settings may keep "
                  "them), or write a quote in a name as [']";
        return false;
    }
    if (const char* problem = GlobProblem(pattern); problem != nullptr) {
        refusal = "skorvel: " + std::string(name) + " takes a name pattern (*, ?, [...]), not '" +
                  EscapeNoticeCaption(pattern) + "': " + problem;
        return false;
    }
    // Checked last, so a malformed pattern is reported as such even when the list is full; count
    // never exceeds the array's size.
    if (count == patterns.size()) {
        refusal = "skorvel: at most " + std::to_string(patterns.size()) + " " + std::string(name) +
                  " patterns are taken";
        return false;
    }
    // The pattern takes the next free slot; include and exclude keep separate arrays and counts.
    patterns[count++] = pattern;
    return true;
}

// The hint for a range written with a dash, "1-255": the same numbers with
// a comma. Empty when the text is not two numbers around a dash (`count`
// numbers were read, up to `end`).
std::string DashedRangeHint(std::string_view field, std::size_t count, std::size_t end)
{
    // Only one number followed directly by '-' qualifies: in "1-255" one number ends at index 1,
    // where the dash stands, and the rest, "255", must read whole as a single number.
    if (count != 1 || end >= field.size() || field[end] != '-') {
        return {};
    }
    std::array<std::uint32_t, 1> to{};
    std::size_t toEnd = 0;
    const std::string_view rest = field.substr(end + 1);
    // A rest that is not one number read to its end gives no hint, and the caller falls back to
    // its general example.
    if (ReadNumbers(rest, to, toEnd) != 1 || toEnd != rest.size()) {
        return {};
    }
    // Both numbers keep their spelling: "0x1-0xff" becomes "0x1,0xff".
    return std::string(field.substr(0, end)) + "," + std::string(rest);
}

// Copies the failed folder as given; it is checked and made absolute at
// start, against the drop folder.
bool ReadFailedDir(std::string_view folder, Settings& settings, std::string& refusal)
{
    if (folder.empty()) {
        refusal = "skorvel: --failed-dir takes a folder: --failed-dir=DIR";
        return false;
    }
    // FailedDir is a fixed character array that keeps a terminating zero, so at most its size
    // minus one characters fit. The fill clears whatever an earlier, longer --failed-dir left, so
    // the last one given wins.
    if (folder.size() >= settings.FailedDir.size()) {
        refusal = "skorvel: --failed-dir: the folder's path is longer than " +
                  std::to_string(settings.FailedDir.size() - 1) + " characters";
        return false;
    }
    settings.FailedDir.fill('\0');
    folder.copy(settings.FailedDir.data(), folder.size());
    return true;
}

// The online CPUs, for --jobs=0: one job for each, at most as many as may run.
unsigned OnlineCpus()
{
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the clamp turns that, or 0, into one job, and caps a machine
    // with more CPUs than MostJobsAtOnce.
    return static_cast<unsigned>(std::clamp<long>(cpus, 1, MostJobsAtOnce));
}

// Takes a number option's value into its place; false, with the refusal.
bool ApplyNumber(const OptionRow& row, std::string_view argument, std::string_view value,
                 Settings& settings, LinuxOptions& options)
{
    unsigned number = 0;
    if (!ReadNumber(row, argument, value, number, options.refusal)) {
        return false;
    }
    // Poll and JournalKeep go to LinuxOptions and the rest to Settings; each repeat of an option
    // overwrites the value before it.
    switch (row.id) {
        case OptionId::Poll: options.pollMs = number; break;
        // --jobs=0 is resolved now, to the CPUs online at parse time, so --jobs never leaves 0 in
        // MostJobs.
        case OptionId::Jobs: settings.MostJobs = number == 0 ? OnlineCpus() : number; break;
        case OptionId::Settle: settings.SettleMs = number; break;
        case OptionId::Retries: settings.Retries = number; break;
        case OptionId::Timeout: settings.JobTimeoutSeconds = number; break;
        case OptionId::JournalKeep: options.journalKeepDays = number; break;
        default: break;
    }
    return true;
}

// Takes one option other than --, --help and --version; false, with the
// refusal. `whole` is the argument itself, which the name patterns point into.
bool ApplyOption(const OptionRow& row, const char* whole, Settings& settings, LinuxOptions& options)
{
    const std::string_view argument = whole;
    // Valued rows were matched only as NAME=..., so the value starts one past the name's length; a
    // flag gets an empty view.
    const std::string_view value =
        row.value.empty() ? std::string_view() : argument.substr(row.name.size() + 1);
    // The six numeric rows leave here, so none of their ids reaches the switch below.
    if (!row.number.unit.empty()) {
        return ApplyNumber(row, argument, value, settings, options);
    }
    NameFilter& names = settings.Names;
    bool first = false;
    // Flags only set their field to true: repeating one changes nothing, and none can be taken
    // back later on the line.
    switch (row.id) {
        case OptionId::Quiet: options.quiet = true; return true;
        case OptionId::ScanAtStart: settings.ScanAtStart = true; return true;
        case OptionId::Burst: options.burst = true; return true;
        case OptionId::OneByOne: options.oneByOne = true; return true;
        // The whole argument is passed, not `value`, because the stored pattern must point into
        // text that outlives this call.
        case OptionId::Include:
            return AddNamePattern(whole, "--include=", names.include, names.includeCount,
                                  options.refusal);
        case OptionId::Exclude:
            return AddNamePattern(whole, "--exclude=", names.exclude, names.excludeCount,
                                  options.refusal);
        case OptionId::FailedDir: return ReadFailedDir(value, settings, options.refusal);
        case OptionId::Journal:
            // Only an empty value is refused; any other text is kept as given, and a later
            // --journal replaces it.
            if (value.empty()) {
                options.refusal = "skorvel: --journal takes a file: --journal=PATH";
                return false;
            }
            options.journal = value;
            return true;
        case OptionId::MetricsFile:
            if (value.empty()) {
                options.refusal = "skorvel: --metrics-file takes a file: --metrics-file=PATH";
                return false;
            }
            options.metricsFile = value;
            return true;
        case OptionId::JobOutput:
            // ReadChoice's first word maps to true, so the order of the words decides: lines, text
            // and full are the true ones.
            if (!ReadChoice(row, argument, value, "lines", "inherit", first, options.refusal)) {
                return false;
            }
            settings.JobOutputLines = first;
            return true;
        case OptionId::LogFormat:
            if (!ReadChoice(row, argument, value, "text", "json", first, options.refusal)) {
                return false;
            }
            options.logFormat = first ? LogFormat::Text : LogFormat::Json;
            return true;
        case OptionId::JournalSync:
            // Here full, not normal, is the first word, so journalFullSync is true only for
            // --journal-sync=full.
            if (!ReadChoice(row, argument, value, "full", "normal", first, options.refusal)) {
                return false;
            }
            options.journalFullSync = first;
            return true;
        // ReadLinuxOptions handles --, --help and --version before calling here, so from it no row
        // of the table reaches this default.
        default: return true;
    }
}

}  // namespace

std::span<const OptionRow> LinuxOptionTable()
{
    // A view of the static table, valid for the whole run; its order is --help's order.
    return Options;
}

// Must run before ReadLinuxOptions: it sets JobOutputLines unconditionally, which would undo
// --job-output=inherit if called after, and ReadLinuxOptions in turn overwrites SettleTogether.
void SetLinuxDefaults(Settings& settings)
{
    // Side by side: on Linux many files at once are the common case, and
    // each file is still checked just before its job.
    settings.SettleTogether = true;
    // Nothing paces failures on Linux as a notice that waits for its OK does
    // on Windows: a job that writes into the drop folder would run its failed
    // file again at once, for ever.
    settings.BackOffFailures = true;
    // The lines form of job output, which --job-output=inherit turns off.
    settings.JobOutputLines = true;
    // A notice is a line in a log here, not a box that would hold every
    // unattended start.
    settings.SayWhenMarkerStays = true;
    // Run again, a job whose file cannot be deleted (a folder the tool may
    // not write) would repeat its work at every change in the folder.
    settings.KeepUndeletable = true;
}

// Empty when the field reads whole, the empty field included; else the refusal. "1,255,2" and ""
// pass. "abc" reads no number and gets the message that shows where the field belongs, "1-255"
// gets "write 1,255", and a fourth number, as in "1,2,3,4", stops the reading short and gets the
// general from,to example.
std::string RangeFieldRefusal(std::string_view field)
{
    // One more than the field may hold, so that a fourth number is left over.
    std::array<std::uint32_t, 3> numbers{};
    std::size_t end = 0;
    const std::size_t count = ReadNumbers(field, numbers, end);
    if (end == field.size()) {
        return {};  // the empty field too: the defaults, as --help says
    }
    const std::string quoted = "'" + EscapeNoticeCaption(field) + "'";
    if (count == 0) {
        return "skorvel: FailureRange,Priority takes numbers such as 1,255 or 1,-1,1, not " +
               quoted + ": give it between ExecutableName and Dirname (skorvel [OPTION]... " +
               "ExecutableName FailureRange,Priority Dirname [OtherParams]...)";
    }
    // Empty unless the text is one number, a dash and one number; otherwise the refusal shows the
    // comma form.
    const std::string dashed = DashedRangeHint(field, count, end);
    return "skorvel: FailureRange,Priority takes whole numbers separated by commas and nothing "
           "else, not " +
           quoted + ": " +
           (dashed.empty() ? "write from,to or from,to,priority, such as 1,255"
                           : "write " + dashed);
}

// Reads from arguments[0] onward; consumed ends at the first argument that is not an option, the
// ExecutableName, or just past --. The first unknown or unusable option, --help or --version
// returns at once, with consumed left on it and the action set.
LinuxOptions ReadLinuxOptions(int count, const char* const* arguments, Settings& settings)
{
    LinuxOptions options;
    for (; options.consumed < count; ++options.consumed) {
        const std::string_view argument = arguments[options.consumed];
        // An empty argument or one without a leading dash ends the options, so nothing after
        // ExecutableName is taken as one; a lone "-" is looked up and refused as unknown.
        if (argument.empty() || argument[0] != '-') {
            break;
        }
        const OptionRow* row = FindOption(argument);
        if (row == nullptr) {
            options.action = OptionsAction::Refused;
            options.refusal = "skorvel: unknown option '" + EscapeNoticeCaption(argument) +
                              "' (skorvel --help lists the options; -- ends them)";
            return options;
        }
        switch (row->id) {
            // Counts -- itself, then leaves the switch for the break below, which ends the loop;
            // every other option continues and skips that break.
            case OptionId::EndOfOptions: ++options.consumed; break;
            case OptionId::Help: options.action = OptionsAction::Help; return options;
            case OptionId::Version: options.action = OptionsAction::Version; return options;
            default:
                // The raw argument pointer, not the string_view, is passed so that name patterns
                // can point into it.
                if (!ApplyOption(*row, arguments[options.consumed], settings, options)) {
                    options.action = OptionsAction::Refused;
                    return options;
                }
                continue;
        }
        break;  // after --
    }
    // Tested after all options, so their order does not matter; SettleTogether is still written
    // below even on this refusal.
    if (options.burst && options.oneByOne) {
        options.action = OptionsAction::Refused;
        options.refusal = "skorvel: --burst and --one-by-one ask for contrary ways of settling";
    }
    // Overwrites SetLinuxDefaults' true: only --one-by-one makes it false, and --burst alone
    // leaves it true, as without either.
    settings.SettleTogether = !options.oneByOne;
    return options;
}

std::string HelpText()
{
    // Built afresh at each call: the head, one block per row in table order with -- last, then the
    // tail.
    std::string text(HelpHead);
    for (const OptionRow& row : Options) {
        AddHelpLines(row, text);
    }
    text += HelpTail;
    return text;
}
