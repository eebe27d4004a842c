// Tables of the Linux options before ExecutableName and of the line per job.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "linux/job_lines.h"
#include "linux/options.h"

namespace {

// What the options asked: the front's own choices, and what they wrote
// into the settings, as the tests name it.
struct ReadBack : LinuxOptions {
    // The fields below are filled by position in the aggregate that ReadLinuxOptions returns,
    // after the LinuxOptions base, so their order must match the order of the values there; a new
    // field needs its value added at the same place.
    bool scanAtStart;
    std::string failedDir;
    unsigned retries;
    unsigned jobs;
    unsigned settleMs;
    // The negation of the settings' JobOutputLines, so true means the job's output is not taken as
    // lines and the --job-output=inherit rows expect it set.
    bool jobOutputInherited;
    unsigned timeoutSeconds;
    // The table test below expects these patterns to point into the argument words themselves, so
    // a ReadBack is read only while the words it was read from still live.
    NameFilter names;
};

// Reads the options of `count` words at `arguments` into the Linux tool's
// default settings.
ReadBack ReadLinuxOptions(int count, const char* const* arguments)
{
    // Zeroed first, then given the Linux defaults, so any value no option names reads back as the
    // default: one job and a settle of 500 ms, as the tests below expect.
    Settings settings{};
    SetLinuxDefaults(settings);
    // The qualifier picks the tool's three-argument reader, not this helper of the same name; it
    // writes its settings into `settings`, which are copied out below.
    const LinuxOptions options = ::ReadLinuxOptions(count, arguments, settings);
    // The base comes first in the braces, then one value per field of ReadBack in declaration
    // order.
    return ReadBack{options,
                    settings.ScanAtStart,
                    settings.FailedDir.data(),
                    settings.Retries,
                    settings.MostJobs,
                    settings.SettleMs,
                    !settings.JobOutputLines,
                    settings.JobTimeoutSeconds,
                    settings.Names};
}

// The options of the command line `arguments` (the words after the tool's name).
ReadBack ReadWords(std::vector<const char*> arguments)
{
    // The count is the vector's size and no terminating null is added, so the reader must go by
    // count alone.
    return ReadLinuxOptions(static_cast<int>(arguments.size()), arguments.data());
}

// One row of the table: the words, then what the reading should decide; `consumed` is how many
// leading words the options took, that is, the index of the program word.
struct OptionsCase {
    std::vector<const char*> arguments;
    OptionsAction action;
    bool quiet;
    bool scanAtStart;
    int consumed;
};

// Each row shows where the options stop: at the first word that is not one, after "--", or on a
// refusal.
TEST(ReadLinuxOptions, TakesOnlyItsOptionsBeforeTheProgram)
{
    using enum OptionsAction;
    // The enum's names stand bare in the rows, so Run, Help, Version and Refused read like the
    // table's own words.
    const std::vector<OptionsCase> cases = {
        {{"job", "1,-1,1", "/in", "%1"}, Run, false, false, 0},
        {{"--quiet", "job", "1,-1,1", "/in"}, Run, true, false, 1},
        {{"--scan-at-start", "--quiet", "job", "", "/in"}, Run, true, true, 2},
        // After the program every word is the tool's field or the template.
        {{"job", "--quiet", "/in", "--scan-at-start"}, Run, false, false, 0},
        // -- ends the options, so that a program may begin with a dash.
        {{"--", "-x", "1,-1,1", "/in"}, Run, false, false, 1},
        {{"--quiet", "--", "--help", "", "/in"}, Run, true, false, 2},
        {{"--help", "--bogus"}, Help, false, false, 0},
        {{"--quiet", "--version", "job"}, Version, true, false, 1},
        {{"--bogus", "job", "1,-1,1", "/in"}, Refused, false, false, 0},
        {{"-q", "job"}, Refused, false, false, 0},
        {{"-", "1,-1,1", "/in"}, Refused, false, false, 0},
        {{"--quiet=yes", "job"}, Refused, false, false, 0},
        {{"--poll=1000", "job", "", "/in"}, Run, false, false, 1},
        {{"--poll=0", "job"}, Refused, false, false, 0},
        {{"--poll=3600001", "job"}, Refused, false, false, 0},
        {{"--poll=1s", "job"}, Refused, false, false, 0},
        {{"--poll=", "job"}, Refused, false, false, 0},
        {{}, Run, false, false, 0},
    };
    for (const OptionsCase& c : cases) {
        // Each word is shown in brackets, so an empty field still shows as [] in a failure's
        // trace.
        std::string label;
        for (const char* argument : c.arguments) {
            label += std::string(" [") + argument + "]";
        }
        SCOPED_TRACE(label);
        const ReadBack options =
            ReadLinuxOptions(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.scanAtStart, c.scanAtStart);
        // The table has no column for the poll interval: only the Run row whose label holds
        // --poll=1000 expects 1000 and every other row 0, so a new row with another --poll value
        // needs this check changed.
        EXPECT_EQ(options.pollMs,
                  c.action == Run && label.find("--poll=1000") != std::string::npos ? 1000u : 0u);
        // Help and Version rows do not check the count; every Refused row expects 0, so a refusal
        // reports no words taken.
        if (c.action == Run || c.action == Refused) {
            EXPECT_EQ(options.consumed, c.consumed);
        }
        // The refusal text is empty exactly when the action is not Refused, for Help and Version
        // too.
        EXPECT_EQ(options.refusal.empty(), c.action != Refused);
    }
}

// --burst is read only before the program: after "job" it is a field, so `consumed` is 2, counting
// --quiet and the first --burst.
TEST(ReadLinuxOptions, BurstIsAnOptionOfItsOwn)
{
    const std::vector<const char*> burst = {"--quiet", "--burst", "job", "--burst", "/in"};
    const ReadBack options = ReadLinuxOptions(static_cast<int>(burst.size()), burst.data());
    EXPECT_EQ(options.action, OptionsAction::Run);
    EXPECT_TRUE(options.burst);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.consumed, 2);

    const std::vector<const char*> plain = {"job", "--burst", "/in"};
    EXPECT_FALSE(ReadLinuxOptions(static_cast<int>(plain.size()), plain.data()).burst);
    // --burst takes no value; with one it is refused, like --quiet=yes above.
    const std::vector<const char*> valued = {"--burst=1", "job"};
    EXPECT_EQ(ReadLinuxOptions(static_cast<int>(valued.size()), valued.data()).action,
              OptionsAction::Refused);
}

// A newline and an escape byte in an unknown option must reach the refusal as \x0a and \x1b,
// keeping it one line, and the line must point to --help.
TEST(ReadLinuxOptions, RefusesInOneLineThatNamesTheOptionEscaped)
{
    const std::vector<const char*> arguments = {"--no\nsuch\x1b[2J", "job"};
    const ReadBack options = ReadLinuxOptions(2, arguments.data());
    ASSERT_EQ(options.action, OptionsAction::Refused);
    EXPECT_EQ(options.refusal.find('\n'), std::string::npos) << options.refusal;
    EXPECT_NE(options.refusal.find("--no\\x0asuch\\x1b[2J"), std::string::npos) << options.refusal;
    EXPECT_NE(options.refusal.find("--help"), std::string::npos) << options.refusal;
}

// The failed-file options take their values whole; a malformed one is
// refused in one line that names it. Whether the folder suits is checked at
// start, against the drop folder.
TEST(ReadLinuxOptions, FailedFileOptionsTakeTheirValues)
{
    // Rows for --failed-dir and --retries; the last of a repeated option wins, as the --retries=1,
    // --retries=7 row shows.
    const struct {
        std::vector<const char*> arguments;
        OptionsAction action;
        const char* failedDir;
        unsigned retries;
    } cases[] = {
        {{"--failed-dir=/srv/failed", "job"}, OptionsAction::Run, "/srv/failed", 0},
        {{"--failed-dir=rel dir", "--retries=3", "job"}, OptionsAction::Run, "rel dir", 3},
        {{"--retries=1000000", "job"}, OptionsAction::Run, "", 1000000},
        {{"--retries=1", "--retries=7", "job"}, OptionsAction::Run, "", 7},
        {{"--failed-dir=", "job"}, OptionsAction::Refused, "", 0},
        {{"--failed-dir", "/srv/failed", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries=0", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries=1000001", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries=3x", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries=+3", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries=\n2", "job"}, OptionsAction::Refused, "", 0},
        {{"--retries", "3", "job"}, OptionsAction::Refused, "", 0},
    };
    // Each row names its first word in the trace, the option under test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ReadBack options =
            ReadLinuxOptions(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(options.action, c.action);
        if (c.action == OptionsAction::Run) {
            EXPECT_EQ(options.failedDir, c.failedDir);
            EXPECT_EQ(options.retries, c.retries);
            // Every Run row ends in "job", so all its words but that last one are options.
            EXPECT_EQ(options.consumed, static_cast<int>(c.arguments.size()) - 1);
        } else {
            // A refusal must say something and stay on one line.
            EXPECT_NE(options.refusal, "");
            EXPECT_EQ(options.refusal.find('\n'), std::string::npos) << options.refusal;
        }
    }
}

// --jobs=0 means one job per online CPU, capped at 256; the check asks the machine itself, so it
// holds wherever it runs.
TEST(ReadLinuxOptions, JobsTakesOneTo256OrZeroForEachCpu)
{
    EXPECT_EQ(ReadWords({"job"}).jobs, 1U);
    EXPECT_EQ(ReadWords({"--jobs=4", "job"}).jobs, 4U);
    EXPECT_EQ(ReadWords({"--jobs=256", "job"}).jobs, 256U);
    const unsigned cpus = ReadWords({"--jobs=0", "job"}).jobs;
    EXPECT_GE(cpus, 1U);
    EXPECT_EQ(cpus, std::min<unsigned>(static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)), 256));
    // The bare "--jobs" with no '=' is refused as well, and each refusal must name --jobs.
    for (const char* refused : {"--jobs=257", "--jobs=", "--jobs=-1", "--jobs=2x", "--jobs"}) {
        SCOPED_TRACE(refused);
        const ReadBack options = ReadWords({refused, "job"});
        EXPECT_EQ(options.action, OptionsAction::Refused);
        EXPECT_NE(options.refusal.find("--jobs"), std::string::npos) << options.refusal;
    }
}

// Without the option the settle time is 500 ms; 0 and 60000 are the ends taken, and the refused
// values are in the next table.
TEST(ReadLinuxOptions, SettleTakesZeroAndUpToAMinute)
{
    EXPECT_EQ(ReadWords({"job"}).settleMs, 500U);
    EXPECT_EQ(ReadWords({"--settle=0", "job"}).settleMs, 0U);
    EXPECT_EQ(ReadWords({"--settle=60000", "job"}).settleMs, 60000U);
    EXPECT_EQ(ReadWords({"--settle=0", "job"}).consumed, 1);
}

// fullSync defaults to false, so only the rows about --journal-sync give it.
TEST(ReadLinuxOptions, JobOutputTimeoutLogFormatAndJournalSyncTakeTheirValues)
{
    const struct {
        std::vector<const char*> arguments;
        OptionsAction action;
        bool inherited;
        unsigned timeout;
        LogFormat format;
        bool fullSync = false;
    } cases[] = {
        {{"job"}, OptionsAction::Run, false, 0, LogFormat::Text},
        {{"--job-output=inherit", "job"}, OptionsAction::Run, true, 0, LogFormat::Text},
        {{"--job-output=inherit", "--job-output=lines", "job"},
         OptionsAction::Run,
         false,
         0,
         LogFormat::Text},
        {{"--timeout=90", "job"}, OptionsAction::Run, false, 90, LogFormat::Text},
        {{"--timeout=604800", "--log-format=json", "job"},
         OptionsAction::Run,
         false,
         604800,
         LogFormat::Json},
        {{"--log-format=json", "--log-format=text", "job"},
         OptionsAction::Run,
         false,
         0,
         LogFormat::Text},
        {{"--job-output=", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--job-output=Lines", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--job-output", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--timeout=0", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--timeout=604801", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--timeout=1m", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--timeout=-5", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--log-format=xml", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--log-format=", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--settle=", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--settle=60001", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--settle=1s", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--journal-sync=full", "job"}, OptionsAction::Run, false, 0, LogFormat::Text, true},
        {{"--journal-sync=normal", "job"}, OptionsAction::Run, false, 0, LogFormat::Text, false},
        {{"--journal-sync=full", "--journal-sync=normal", "job"},
         OptionsAction::Run,
         false,
         0,
         LogFormat::Text,
         false},
        {{"--journal-sync=FULL", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--journal-sync=off", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--journal-sync=", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
        {{"--journal-sync", "job"}, OptionsAction::Refused, false, 0, LogFormat::Text},
    };
    // For Run rows each value is checked against its default or the last option that set it, as
    // the repeated --job-output, --log-format and --journal-sync rows show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ReadBack options =
            ReadLinuxOptions(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(options.action, c.action);
        if (c.action == OptionsAction::Run) {
            EXPECT_EQ(options.jobOutputInherited, c.inherited);
            EXPECT_EQ(options.timeoutSeconds, c.timeout);
            EXPECT_EQ(options.logFormat, c.format);
            EXPECT_EQ(options.journalFullSync, c.fullSync);
            EXPECT_EQ(options.consumed, static_cast<int>(c.arguments.size()) - 1);
        } else {
            // The refusal must hold the first nine characters of the option, enough to tell them
            // apart: "--timeout=0" gives "--timeout", "--job-output" gives "--job-out".
            EXPECT_NE(options.refusal.find(std::string_view(c.arguments[0]).substr(0, 9)),
                      std::string::npos)
                << options.refusal;
            EXPECT_EQ(options.refusal.find('\n'), std::string::npos) << options.refusal;
        }
    }
}

// Side by side is the default; --burst asks for it all the same, and
// --one-by-one for the serial way. Both at once are refused.
TEST(ReadLinuxOptions, OneByOneIsTheOnlyWayOutOfSideBySide)
{
    // The default is side by side; the second --one-by-one comes after "job", so it is a field and
    // only one word is taken.
    EXPECT_FALSE(ReadWords({"job", "", "/in"}).oneByOne);
    const ReadBack serial = ReadWords({"--one-by-one", "job", "--one-by-one", "/in"});
    EXPECT_EQ(serial.action, OptionsAction::Run);
    EXPECT_TRUE(serial.oneByOne);
    EXPECT_EQ(serial.consumed, 1);
    EXPECT_EQ(ReadWords({"--one-by-one=1", "job"}).action, OptionsAction::Refused);
    // Both orders are refused, and the refusal must name --one-by-one.
    for (const auto& both : {std::vector<const char*>{"--burst", "--one-by-one", "job"},
                             std::vector<const char*>{"--one-by-one", "--burst", "job"}}) {
        const ReadBack options = ReadWords(both);
        EXPECT_EQ(options.action, OptionsAction::Refused);
        EXPECT_NE(options.refusal.find("--one-by-one"), std::string::npos) << options.refusal;
    }
}

// The patterns are kept in the order given, as pointers into the arguments
// themselves; one malformed, empty or one too many refuses the start with
// one line that names the option and the pattern.
TEST(ReadLinuxOptions, NamePatternsAreKeptOrRefusedInOneLine)
{
    // Three patterns come before the program; "--include=x" after "job" is a field and must not be
    // kept.
    const std::vector<const char*> given = {
        "--include=*.log", "--exclude=debug*", "--include=[ab]?.txt", "job", "--include=x", "/in"};
    const ReadBack options = ReadLinuxOptions(static_cast<int>(given.size()), given.data());
    ASSERT_EQ(options.action, OptionsAction::Run) << options.refusal;
    EXPECT_EQ(options.consumed, 3);
    ASSERT_EQ(options.names.includeCount, 2u);
    ASSERT_EQ(options.names.excludeCount, 1u);
    // "--include=" and "--exclude=" are both ten characters long, so each kept pattern begins just
    // after the '=' of its own argument.
    EXPECT_EQ(options.names.include[0], given[0] + 10);
    EXPECT_EQ(options.names.include[1], given[2] + 10);
    EXPECT_EQ(options.names.exclude[0], given[1] + 10);

    // Each malformed argument with a piece of text its refusal must hold.
    const struct {
        const char* argument;
        const char* named;  // what the refusal must hold
    } refused[] = {
        {"--include=", "--include"},
        {"--exclude=", "--exclude"},
        {"--include=[a-z", "'[a-z'"},
        {"--exclude=*.[ch", "'*.[ch'"},
        {"--include=a\\", "lone"},
        {"--include=[[:digit:]]", "[:alpha:]"},
        {"--include", "unknown option"},
        {"--exclude\n=x", "\\x0a"},
        // Quotes kept from a file of settings: the pattern would match no name.
        {"--include='*.jpg'", "'*.jpg': remove the quotes"},
        {"--exclude=\"*.tmp\"", "\"*.tmp\": remove the quotes"},
        {"--include=''", "remove the quotes"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.argument);
        const std::vector<const char*> arguments = {row.argument, "job", "", "/in"};
        const ReadBack read = ReadLinuxOptions(4, arguments.data());
        EXPECT_EQ(read.action, OptionsAction::Refused);
        EXPECT_EQ(read.refusal.find('\n'), std::string::npos) << read.refusal;
        EXPECT_NE(read.refusal.find(row.named), std::string::npos) << read.refusal;
    }

    // One pattern over the limit, followed by a program word, must be refused with "at most" in
    // the line.
    std::vector<std::string> many(MostNamePatterns + 1, "--exclude=*.tmp");
    std::vector<const char*> arguments;
    for (const std::string& argument : many) {
        arguments.push_back(argument.c_str());
    }
    arguments.push_back("job");
    const ReadBack tooMany = ReadLinuxOptions(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_EQ(tooMany.action, OptionsAction::Refused);
    EXPECT_NE(tooMany.refusal.find("at most"), std::string::npos) << tooMany.refusal;
    // A count of MostNamePatterns reads just the first that many words, all patterns and no
    // program, and that is still a Run, like the empty row of the first table.
    EXPECT_EQ(ReadLinuxOptions(static_cast<int>(MostNamePatterns), arguments.data()).action,
              OptionsAction::Run);
}

// The range field is numbers and nothing else: what the shared reader would
// leave unread is refused in one line that names the field and says what to
// write instead.
TEST(RangeFieldRefusal, TakesWholeNumbersOnlyAndSaysWhatToWrite)
{
    // A null hint marks a field that is taken, and RangeFieldRefusal gives an empty refusal for
    // it.
    const struct {
        const char* field;
        const char* hint;  // what the refusal must hold; null: taken
    } cases[] = {
        {"", nullptr},
        {"1,-1,1", nullptr},
        {"-5,5,0", nullptr},
        {"0x10,0377,2", nullptr},
        {" 1, 255", nullptr},  // the blanks the reader skips before a number
        {"7", nullptr},        // one number: the defaults, as --help says
        {"1-255", "write 1,255"},
        {"0x1-0xff", "write 0x1,0xff"},
        {"1,2-3", "write from,to or from,to,priority"},
        {"1,255,", "not '1,255,'"},
        {"1,2,3,4", "not '1,2,3,4'"},
        {"1,255 ", "not '1,255 '"},
        {"1,255,2x", "not '1,255,2x'"},
        {"0x", "give it between ExecutableName and Dirname"},
        {" ", "give it between ExecutableName and Dirname"},
        {"/srv/in", "not '/srv/in': give it between ExecutableName and Dirname"},
        {"%1", "give it between ExecutableName and Dirname"},
        {"1\n,2", "not '1\\x0a,2'"},
    };
    // Each row checks only that the hint appears, not the whole line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string refusal = RangeFieldRefusal(c.field);
        if (c.hint == nullptr) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        // Searching back from position 0 matches only at the start, so this asserts the refusal
        // begins with that prefix.
        EXPECT_EQ(refusal.rfind("skorvel: FailureRange,Priority ", 0), 0u) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.hint), std::string::npos) << refusal;
    }
}

// One report, the run's duration in seconds, and the whole line expected for them.
struct LineCase {
    JobReport report;
    double seconds;
    const char* expected;
};

// The rows cover each JobEnd with the file's fate, and a file name holding control bytes.
TEST(FormatJobLine, SaysWhenWhatHowLongAndWhatBecameOfTheFile)
{
    // Local time with its offset: the zone is fixed for the table (POSIX TZ
    // signs are inverted: UTC-2 is two hours east of UTC).
    const FixedTimeZone zone("UTC-2");
    // 14:05:09 UTC; with the zone fixed two hours east, each line shows 16:05:09+02:00.
    const std::time_t when = 1'772'373'909;  // 2026-03-01T14:05:09Z
    // NotStarted rows carry an error number, and the expected lines hold its system text: "No such
    // file or directory" for 2 and "Exec format error" for 8.
    const DWORD enoent = 2;
    const DWORD enoexec = 8;
    // For Unknown ends a flag bit above the number tells what it is: with 0x20000000 the row
    // expects "ended by signal 9 (SIGKILL)", with 0x10000000 "timed out after 90 s".
    const DWORD sigkill = 0x20000000 | 9;
    const DWORD timedOutAfter90 = 0x10000000 | 90;
    // Durations show three decimals, so 0.4124 gives 0.412 s; NotStarted and NotRun lines show no
    // duration, and the newline and escape byte in the last name come out as \x0a and \x1b.
    const std::vector<LineCase> cases = {
        {{"/in/a.txt", JobEnd::Exited, 0, FileFate::Deleted, true},
         0.4124,
         "2026-03-01T16:05:09+02:00 /in/a.txt: exit code 0, 0.412 s, deleted"},
        {{"/in/b c.txt", JobEnd::Exited, 3, FileFate::Kept, false},
         12.0,
         "2026-03-01T16:05:09+02:00 /in/b c.txt: exit code 3, 12.000 s, kept"},
        {{"/in/c.txt", JobEnd::Exited, 0, FileFate::Gone, true},
         0.0,
         "2026-03-01T16:05:09+02:00 /in/c.txt: exit code 0, 0.000 s, gone (moved or deleted by "
         "the job)"},
        {{"/in/d.txt", JobEnd::Unknown, sigkill, FileFate::Kept, false},
         1.5,
         "2026-03-01T16:05:09+02:00 /in/d.txt: exit code unknown: it was ended by signal 9 "
         "(SIGKILL), 1.500 s, kept"},
        {{"/in/t.txt", JobEnd::Unknown, timedOutAfter90, FileFate::Kept, false},
         90.5,
         "2026-03-01T16:05:09+02:00 /in/t.txt: exit code unknown: it timed out after 90 s and was "
         "stopped, 90.500 s, kept"},
        {{"/in/e.txt", JobEnd::NotStarted, enoent, FileFate::Kept, false},
         0.0,
         "2026-03-01T16:05:09+02:00 /in/e.txt: not started: No such file or directory, kept"},
        {{"/in/f.txt", JobEnd::NotStarted, enoexec, FileFate::Kept, false},
         0.0,
         "2026-03-01T16:05:09+02:00 /in/f.txt: not started: Exec format error, kept"},
        {{"/in/g\nError!\x1b.txt", JobEnd::NotRun, 0, FileFate::Kept, false},
         0.0,
         "2026-03-01T16:05:09+02:00 /in/g\\x0aError!\\x1b.txt: not run (see the notice), kept"},
    };
    // With no trace per row, a failure names the row by its expected line.
    for (const LineCase& c : cases) {
        EXPECT_EQ(FormatJobLine(c.report, when, c.seconds), c.expected);
    }
}

}  // namespace
