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

constexpr char Help[] =
    R"(Usage: skorvel [OPTION]... ExecutableName FailureRange,Priority Dirname [OtherParams]...

Watches the folder Dirname. For each file that lands in it, once no process
has it open for writing and its size has settled, runs ExecutableName with
the parameter template OtherParams in Dirname, one job at a time. When the
job's exit code is outside the failure range the file is deleted; otherwise
it stays and a notice says why.

Options (before ExecutableName only):
  --help            print this help and exit
  --version         print the version and exit
  --quiet           write none of the tool's own lines but the notices: no
                    start and stop lines, watching line, line per job or
                    line for a file held long (the jobs' output still goes)
  --scan-at-start   run the files already in Dirname at start (after a crash
                    or a reboot); without it they wait for the first change
  --poll=MS         also scan Dirname's tree every MS milliseconds for changes
                    made by other hosts, on any file system (network and FUSE
                    file systems are scanned without it, every 2 s or more).
                    The interval is kept however much the scans cost: 10,000
                    files on FUSE at --poll=2000 take about 5.5 % of a core,
                    where the tool's own pace takes 0.4 %
  --burst           settle the files of a pass side by side, which is the
                    default: it changes nothing and is kept for the command
                    lines that give it. Side by side, all the files of a pass
                    share one 500 ms wait, and a file unchanged since it last
                    settled (one whose job failed, say) does not wait again;
                    each file is still checked just before its job, and one
                    still held or written is set aside while the files
                    behind it run, and runs once let go and settled
  --one-by-one      settle the files of a pass one after another instead,
                    each with a 500 ms wait of its own just before its job;
                    a held file holds up the files behind it
  --jobs=N          run up to N jobs at once (1 to 256; 0: one per online
                    CPU), started in the listing's order as jobs end; each
                    is judged by itself, and close! or a signal start no
                    new one and wait for those that run. Without it one job
                    runs at a time
  --settle=MS       the quiet period: a file runs once no other process
                    holds it and its size and times have stood still for MS
                    milliseconds (0 to 60000; 500 without the option). 0
                    runs it as soon as no process holds it for writing: safe
                    for writers that rename finished files into Dirname or
                    write each file in one open and close it
  --include=GLOB    take only the files whose name matches GLOB; repeatable
                    (a name that matches any of them is taken). Without it
                    every name is taken
  --exclude=GLOB    never take a file whose name matches GLOB; repeatable,
                    and it wins over --include. A GLOB is matched against
                    the name (not the path), case-sensitively: * any run of
                    characters, ? one character, [a-z] one of a set, [!a-z]
                    one not of it, \ makes the next character stand for
                    itself; quote it from the shell. A GLOB still in its
                    quotes ('*.jpg', kept by a file of settings) is refused.
                    A file not taken is never waited for, run or deleted;
                    close! always counts
  --failed-dir=DIR  move a file whose job failed into the folder DIR (which
                    must exist on the drop folder's file system and mount,
                    not a bind mount of it, outside Dirname's tree); a name
                    taken there gets .1, .2... added, nothing there is
                    overwritten. The notice says where the file went. With
                    --retries, only once it is given up
  --retries=N       give a file up after N failures in a row unchanged: it is
                    moved into the failed folder if there is one, else it
                    stays and is not run again until it changes. Without
                    either option a failed file stays and is run again after
                    1 s, then 2, 4... up to 10 minutes while unchanged
  --job-output=HOW  lines (the default): read each job's standard output and
                    error and write them to standard error as lines that
                    begin with the time and the file ("TIME FILE| text";
                    control bytes escaped, a line over 2048 bytes cut with
                    " [line cut]"); inherit: the job writes straight to the
                    tool's standard output and error, as it comes
  --timeout=SECONDS stop a job still running after SECONDS (1 to 604800):
                    SIGTERM to its process group, SIGKILL after 2 s; it is
                    judged a failure, its file kept, and the notice says it
                    timed out. Without it a job runs as long as it takes
  --log-format=FORM text (the default) or json: each line of standard error
                    is then one JSON object with "time", "event" and, as
                    they apply, "file", "exit_code", "duration", "outcome"
                    and "text"
  --                end the options (for a program whose name begins with -)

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

constexpr std::string_view PollOption = "--poll=";
// An hour: a longer interval would leave a change unseen for longer than any
// user would wait for a file to run.
constexpr unsigned MostPollMs = 3600000;

// Reads an option's whole number: digits only, 1 to `most`.
bool ReadCount(std::string_view digits, unsigned most, unsigned& count)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
        value > most) {
        return false;
    }
    count = value;
    return true;
}

constexpr std::string_view FailedDirOption = "--failed-dir=";
constexpr std::string_view RetriesOption = "--retries=";
// More failures than anyone would wait for before giving a file up.
constexpr unsigned MostRetries = 1000000;

// Reads the failed-file options; false, with the refusal, for a malformed
// one. Whether the folder suits is checked once the drop folder is known.
bool ReadFailedFileOption(std::string_view argument, LinuxOptions& options)
{
    if (argument.starts_with(FailedDirOption)) {
        options.failedDir = argument.substr(FailedDirOption.size());
        if (options.failedDir.empty()) {
            options.refusal = "skorvel: --failed-dir takes a folder: --failed-dir=DIR";
            return false;
        }
        return true;
    }
    if (!ReadCount(argument.substr(RetriesOption.size()), MostRetries, options.retries)) {
        options.refusal = "skorvel: --retries takes a whole number of failures from 1 to " +
                          std::to_string(MostRetries) + ", not '" + EscapeNoticeCaption(argument) +
                          "'";
        return false;
    }
    return true;
}

constexpr std::string_view SettleOption = "--settle=";
// A minute: a writer that pauses longer than that must close the file or
// rename it into the folder, which the hold test sees.
constexpr unsigned MostSettleMs = 60000;

// Reads --settle's milliseconds: digits only, 0 to MostSettleMs.
bool ReadSettle(std::string_view argument, LinuxOptions& options)
{
    const std::string_view digits = argument.substr(SettleOption.size());
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value > MostSettleMs) {
        options.refusal = "skorvel: --settle takes a whole number of milliseconds from 0 to " +
                          std::to_string(MostSettleMs) + ", not '" + EscapeNoticeCaption(argument) +
                          "'";
        return false;
    }
    options.settleMs = value;
    return true;
}

constexpr std::string_view JobsOption = "--jobs=";

// Reads --jobs: 1 to MostJobsAtOnce, or 0 for one per online CPU.
bool ReadJobs(std::string_view argument, LinuxOptions& options)
{
    const std::string_view digits = argument.substr(JobsOption.size());
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value > MostJobsAtOnce) {
        options.refusal = "skorvel: --jobs takes a whole number of jobs from 1 to " +
                          std::to_string(MostJobsAtOnce) + ", or 0 for one per CPU, not '" +
                          EscapeNoticeCaption(argument) + "'";
        return false;
    }
    if (value == 0) {
        const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        value = static_cast<unsigned>(std::clamp<long>(cpus, 1, MostJobsAtOnce));
    }
    options.jobs = value;
    return true;
}

constexpr std::string_view JobOutputOption = "--job-output=";
constexpr std::string_view TimeoutOption = "--timeout=";
constexpr std::string_view LogFormatOption = "--log-format=";
// A week: a job that may take longer is one to run without a time-out.
constexpr unsigned MostTimeoutSeconds = 604800;

// Reads --job-output, --timeout and --log-format; false, with the refusal,
// for a malformed value.
bool ReadJobOption(std::string_view argument, LinuxOptions& options)
{
    if (argument.starts_with(JobOutputOption)) {
        const std::string_view how = argument.substr(JobOutputOption.size());
        if (how == "lines" || how == "inherit") {
            options.jobOutputInherited = how == "inherit";
            return true;
        }
        options.refusal = "skorvel: --job-output takes lines or inherit, not '" +
                          EscapeNoticeCaption(argument) + "'";
        return false;
    }
    if (argument.starts_with(LogFormatOption)) {
        const std::string_view form = argument.substr(LogFormatOption.size());
        if (form == "text" || form == "json") {
            options.logFormat = form == "json" ? LogFormat::Json : LogFormat::Text;
            return true;
        }
        options.refusal =
            "skorvel: --log-format takes text or json, not '" + EscapeNoticeCaption(argument) + "'";
        return false;
    }
    if (!ReadCount(argument.substr(TimeoutOption.size()), MostTimeoutSeconds,
                   options.timeoutSeconds)) {
        options.refusal = "skorvel: --timeout takes a whole number of seconds from 1 to " +
                          std::to_string(MostTimeoutSeconds) + ", not '" +
                          EscapeNoticeCaption(argument) + "'";
        return false;
    }
    return true;
}

constexpr std::string_view IncludeOption = "--include=";
constexpr std::string_view ExcludeOption = "--exclude=";

// Whether `pattern` begins and ends with the same quote, as '*.jpg' does
// when read from a file that kept the quotes a shell would have taken away.
// As written it matches only names in quotes, which no one means: every
// file would be left out, silently.
bool IsQuotedWhole(std::string_view pattern)
{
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
    const std::string_view name = option.substr(0, option.size() - 1);
    const char* pattern = argument + option.size();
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
    if (count == patterns.size()) {
        refusal = "skorvel: at most " + std::to_string(patterns.size()) + " " + std::string(name) +
                  " patterns are taken";
        return false;
    }
    patterns[count++] = pattern;
    return true;
}

// The hint for a range written with a dash, "1-255": the same numbers with
// a comma. Empty when the text is not two numbers around a dash (`count`
// numbers were read, up to `end`).
std::string DashedRangeHint(std::string_view field, std::size_t count, std::size_t end)
{
    if (count != 1 || end >= field.size() || field[end] != '-') {
        return {};
    }
    std::array<std::uint32_t, 1> to{};
    std::size_t toEnd = 0;
    const std::string_view rest = field.substr(end + 1);
    if (ReadNumbers(rest, to, toEnd) != 1 || toEnd != rest.size()) {
        return {};
    }
    return std::string(field.substr(0, end)) + "," + std::string(rest);
}

}  // namespace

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
    const std::string dashed = DashedRangeHint(field, count, end);
    return "skorvel: FailureRange,Priority takes whole numbers separated by commas and nothing "
           "else, not " +
           quoted + ": " +
           (dashed.empty() ? "write from,to or from,to,priority, such as 1,255"
                           : "write " + dashed);
}

LinuxOptions ReadLinuxOptions(int count, const char* const* arguments)
{
    LinuxOptions options;
    for (; options.consumed < count; ++options.consumed) {
        const std::string_view argument = arguments[options.consumed];
        if (argument.empty() || argument[0] != '-') {
            break;
        }
        if (argument == "--") {
            ++options.consumed;
            break;
        }
        if (argument == "--help") {
            options.action = OptionsAction::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = OptionsAction::Version;
            return options;
        }
        if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--scan-at-start") {
            options.scanAtStart = true;
        } else if (argument == "--burst") {
            options.burst = true;
        } else if (argument.starts_with(PollOption)) {
            if (!ReadCount(argument.substr(PollOption.size()), MostPollMs, options.pollMs)) {
                options.action = OptionsAction::Refused;
                options.refusal =
                    "skorvel: --poll takes a whole number of milliseconds from 1 to " +
                    std::to_string(MostPollMs) + ", not '" + EscapeNoticeCaption(argument) + "'";
                return options;
            }
        } else if (argument.starts_with(FailedDirOption) || argument.starts_with(RetriesOption)) {
            if (!ReadFailedFileOption(argument, options)) {
                options.action = OptionsAction::Refused;
                return options;
            }
        } else if (argument.starts_with(JobOutputOption) || argument.starts_with(TimeoutOption) ||
                   argument.starts_with(LogFormatOption)) {
            if (!ReadJobOption(argument, options)) {
                options.action = OptionsAction::Refused;
                return options;
            }
        } else if (argument.starts_with(JobsOption)) {
            if (!ReadJobs(argument, options)) {
                options.action = OptionsAction::Refused;
                return options;
            }
        } else if (argument.starts_with(SettleOption)) {
            if (!ReadSettle(argument, options)) {
                options.action = OptionsAction::Refused;
                return options;
            }
        } else if (argument == "--one-by-one") {
            options.oneByOne = true;
        } else if (argument.starts_with(IncludeOption) || argument.starts_with(ExcludeOption)) {
            NameFilter& names = options.names;
            const bool include = argument.starts_with(IncludeOption);
            if (!(include ? AddNamePattern(arguments[options.consumed], IncludeOption,
                                           names.include, names.includeCount, options.refusal)
                          : AddNamePattern(arguments[options.consumed], ExcludeOption,
                                           names.exclude, names.excludeCount, options.refusal))) {
                options.action = OptionsAction::Refused;
                return options;
            }
        } else {
            options.action = OptionsAction::Refused;
            options.refusal = "skorvel: unknown option '" + EscapeNoticeCaption(argument) +
                              "' (skorvel --help lists the options; -- ends them)";
            return options;
        }
    }
    if (options.burst && options.oneByOne) {
        options.action = OptionsAction::Refused;
        options.refusal = "skorvel: --burst and --one-by-one ask for contrary ways of settling";
    }
    return options;
}

const char* HelpText()
{
    return Help;
}
