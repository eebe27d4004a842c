// The Linux tool's lines as text and as JSON: a job's output made into lines
// of its file, the JSON form of a record, and the lines at start and stop.

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "linux/run_lines.h"
#include "unix/job_output.h"
#include "unix/job_stop.h"
#include "unix/log_lines.h"

namespace {

// Stamp is When as the fixture's UTC zone writes it, so every expected line can be built from
// Stamp alone without formatting time in the test.
constexpr std::time_t When = 1'772'373'909;  // 2026-03-01T14:05:09Z
constexpr char Stamp[] = "2026-03-01T14:05:09+00:00";

// The log's form is the layer's own state: each test sets it, and puts the
// text form back.
class LogLines : public ::testing::Test {
   protected:
    // Each test runs in the zone this member sets, so the offset in every stamp reads +00:00 as in
    // Stamp.
    FixedTimeZone zone{"UTC0"};

    void TearDown() override
    {
        // A test that switches to JSON, as JobOutputInTheJsonFormIsOneObjectALine does, would
        // otherwise leave that form set for the tests after it.
        SetLogFormat(LogFormat::Text);
    }
};

// Builds the text form of one output line of /in/a.jpg: Line("one") gives Stamp + " /in/a.jpg|
// one\n".
std::string Line(std::string_view text)
{
    return std::string(Stamp) + " /in/a.jpg| " + std::string(text) + "\n";
}

// Only control bytes become \xNN text in the text form; the byte 0xff in the binary case passes
// through unchanged. The tool's prefix on every line means a job line that copies the tool's own
// words cannot pass as one.
TEST_F(LogLines, JobOutputBecomesLinesOfItsFileWithNoByteOfTheJobsOwnLeftRaw)
{
    // exactLine sits at the limit and is kept whole. longLine is 500 bytes over: only its first
    // MostJobOutputLineBytes bytes are kept, then CutMark, and the rest up to its line feed is
    // dropped, so "next" still starts a line of its own.
    const std::string longLine(MostJobOutputLineBytes + 500, 'x');
    const std::string exactLine(MostJobOutputLineBytes, 'y');
    // finish says whether Finish is called after the pieces; lines is everything expected in
    // entry.
    const struct {
        const char* what;
        std::vector<std::string_view> pieces;
        bool finish;
        std::string lines;
    } cases[] = {
        {"two lines", {"one\ntwo\n"}, false, Line("one") + Line("two")},
        {"a line in pieces", {"con", "vert: bad", " header\n"}, false, Line("convert: bad header")},
        {"a line not yet ended waits", {"half"}, false, ""},
        {"ended by the end of the output", {"last"}, true, Line("last")},
        {"an empty line", {"\n"}, false, Line("")},
        {"carriage return before the line feed", {"dos\r\n"}, false, Line("dos")},
        {"carriage return within", {"10%\r20%\n"}, false, Line("10%\\x0d20%")},
        {"binary bytes",
         {std::string_view("\x00\x1b[2J\x7f\xff", 7), "\n"},
         false,
         Line("\\x00\\x1b[2J\\x7f\xff")},
        {"a forged line of the tool's",
         {"/in/b.txt: exit code 0, deleted\n"},
         false,
         Line("/in/b.txt: exit code 0, deleted")},
        {"a line at the limit", {exactLine, "\n"}, false, Line(exactLine)},
        {"a long line is cut with a mark, its rest left out",
         {longLine, "\nnext\n"},
         false,
         Line(std::string(MostJobOutputLineBytes, 'x') + std::string(CutMark)) + Line("next")},
        {"a long line at the end",
         {longLine},
         true,
         Line(std::string(MostJobOutputLineBytes, 'x') + std::string(CutMark))},
        {"nothing", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so a partial line held back by one case cannot leak into
        // the next.
        JobOutputLines output("/in/a.jpg");
        std::string entry;
        for (const std::string_view piece : c.pieces) {
            // Take appends only finished lines to entry and holds the rest. In the "half" case
            // nothing is appended until a line feed or Finish.
            output.Take(piece, When, entry);
        }
        if (c.finish) {
            // Finish writes out a held partial line as a line of its own; with no pieces it adds
            // nothing.
            output.Finish(When, entry);
        }
        EXPECT_EQ(entry, c.lines);
    }
}

// LogRecord parts in order: event, file, text, exit code, duration, outcome, attempt, output tail.
// An empty part is left out of the object, and text always comes last. Duration is rounded to
// three places: 0.4124 gives 0.412, 1.0 gives 1.000. Valid UTF-8 stays raw, and each stray or
// invalid byte becomes \xNN text, whose backslash JSON then escapes as \\.
TEST_F(LogLines, JsonFormHoldsEachPartEscapedAndOnlyWellFormedUtf8)
{
    const struct {
        const char* what;
        LogRecord record;
        std::string json;
    } cases[] = {
        {"a job",
         {"job", "/in/a.txt", "exit code 0, 0.412 s, deleted", 0U, 0.4124, "deleted", 2, {}},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"job","file":"/in/a.txt","exit_code":0,)"
         R"("duration":0.412,"outcome":"deleted","attempt":2,)"
         R"("text":"exit code 0, 0.412 s, deleted"})"},
        {"no file, no numbers",
         {"stop", {}, "stopped by close!", {}, {}, {}, {}, {}},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"stop","text":"stopped by close!"})"},
        {"quotes, backslashes, line feeds and control bytes",
         {"notice", "a\"b\\c", "Error! one\ntwo\t\x01\x1b", {}, {}, {}, {}, {}},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"notice","file":"a\"b\\c",)"
         R"("text":"Error! one\ntwo\t\u0001\u001b"})"},
        {"UTF-8 kept, stray bytes as \\xNN text",
         {"output",
          "/in/caf\xc3\xa9",
          "\xe6\x97\xa5 \xff \xc3 \xed\xa0\x80 \xf0\x9f\x98\x80",
          {},
          {},
          {},
          {},
          {}},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"output","file":"/in/caf)"
         "\xc3\xa9"
         R"(","text":")"
         "\xe6\x97\xa5"
         R"( \\xff \\xc3 \\xed\\xa0\\x80 )"
         "\xf0\x9f\x98\x80"
         R"("})"},
        {"the largest exit code",
         {"job", "/in/b", "exit code 4294967295", 4294967295U, 1.0, "kept", {}, {}},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"job","file":"/in/b",)"
         R"("exit_code":4294967295,"duration":1.000,"outcome":"kept","text":"exit code 4294967295"})"},
        {"a failed job with the end of its output, escaped as any text",
         {"job", "/in/c.txt", "exit code 3, 0.020 s, kept", 3U, 0.02, "kept", 1,
          "convert: bad \"header\"\n\x1b[0m\xff"},
         R"({"time":"2026-03-01T14:05:09+00:00","event":"job","file":"/in/c.txt","exit_code":3,)"
         R"("duration":0.020,"outcome":"kept","attempt":1,)"
         R"("output_tail":"convert: bad \"header\"\n\u001b[0m\\xff",)"
         R"("text":"exit code 3, 0.020 s, kept"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every object ends in a line feed, so the expected line is c.json + "\n".
        EXPECT_EQ(FormatJsonLine(c.record, When), c.json + "\n");
    }
}

TEST_F(LogLines, JobOutputInTheJsonFormIsOneObjectALine)
{
    SetLogFormat(LogFormat::Json);
    JobOutputLines output("/in/a.jpg");
    std::string entry;
    output.Take("one \"quoted\"\n\x1b[2J\n", When, entry);
    EXPECT_EQ(entry, R"({"time":"2026-03-01T14:05:09+00:00","event":"output","file":"/in/a.jpg",)"
                     R"("text":"one \"quoted\""})"
                     "\n"
                     R"({"time":"2026-03-01T14:05:09+00:00","event":"output","file":"/in/a.jpg",)"
                     R"("text":"\u001b[2J"})"
                     "\n");
}

TEST_F(LogLines, StartAndStopLinesSayWhatTheToolWasAskedAndHowItEnded)
{
    // Fields in order: version, program, first and last failing exit code, a priority value,
    // folder, side by side or not, settle milliseconds, options. As the expected lines show, 0x20
    // reads as priority normal and 0x40 as idle. An empty options string reads as "none", and the
    // folder's escape byte becomes \x1b.
    const StartFacts facts{"1.2.3",
                           "/usr/bin/convert",
                           1,
                           0xFFFFFFFF,
                           0x20,
                           "/srv/in",
                           true,
                           500,
                           "--timeout=60 --include=*.jpg"};
    EXPECT_EQ(FormatStartLine(facts, When),
              std::string(Stamp) +
                  " skorvel 1.2.3 started: program /usr/bin/convert, exit codes 1 to 4294967295 "
                  "fail, priority normal, folder /srv/in, settling side by side (500 ms), options "
                  "--timeout=60 --include=*.jpg\n");
    const StartFacts idle{"1.2.3", "job", 0, 0, 0x40, "/in\x1b", false, 0, ""};
    EXPECT_EQ(FormatStartLine(idle, When),
              std::string(Stamp) +
                  " skorvel 1.2.3 started: program job, exit codes 0 to 0 fail, priority idle, "
                  "folder /in\\x1b, settling one by one (0 ms), options none\n");

    const struct {
        int exitCode;
        int signal;
        const char* reason;
    } reasons[] = {{0, 0, "by close!"},
                   {0, 15, "by SIGTERM"},
                   {0, 2, "by SIGINT"},
                   {1, 0, "as the drop folder cannot be watched (see above)"},
                   {1, 15, "as the drop folder cannot be watched (see above)"},
                   {2, 0, "as it was refused (see above)"}};
    for (const auto& r : reasons) {
        // A nonzero exit code picks the reason whatever the signal, as {1, 15} shows. At exit code
        // 0, signal 15 reads SIGTERM, signal 2 reads SIGINT, and no signal reads "by close!".
        EXPECT_EQ(StopReason(r.exitCode, r.signal), r.reason);
    }
    // The successes count the files that went; those whose file stayed are
    // counted apart, by why, and only where there are any.
    const struct {
        // JobCounts in order: ran, succeeded, failed, not removed, changed and run again. The kept
        // total is the sum of the last two, so {12, 8, 2, 1, 1} shows 2 kept; each part is named
        // only when nonzero, and 1 job is singular.
        JobCounts counts;
        const char* words;
    } stops[] = {
        {{12, 10, 2, 0, 0}, "12 jobs ran, 10 succeeded, 2 failed"},
        {{1, 1, 0, 0, 0}, "1 job ran, 1 succeeded, 0 failed"},
        {{12, 8, 2, 1, 1},
         "12 jobs ran, 8 succeeded, 2 succeeded but kept (1 not removed, 1 changed and run "
         "again), 2 failed"},
        {{3, 0, 0, 3, 0},
         "3 jobs ran, 0 succeeded, 3 succeeded but kept (3 not removed), 0 failed"},
        {{2, 1, 0, 0, 1},
         "2 jobs ran, 1 succeeded, 1 succeeded but kept (1 changed and run again), 0 failed"},
    };
    for (const auto& stop : stops) {
        // The stop line wraps the reason and the exit status around the counts' words.
        EXPECT_EQ(FormatStopLine("by SIGTERM", 0, stop.counts, When),
                  std::string(Stamp) + " stopped by SIGTERM (exit status 0): " + stop.words + "\n");
    }
}

// The line at the first quit signal names each job it waits for, by its file
// (escaped as every name is) and process, and says what a second one does.
TEST_F(LogLines, TheQuitWaitLineNamesEachJobAndWhatASecondSignalDoes)
{
    const WaitedJob a{"/in/a.jpg", 4242};
    const WaitedJob b{"/in/b\x1b.jpg", 4243};
    // An empty file name shows as "(file not known)".
    const WaitedJob unknown{"", 7};
    const struct {
        int signal;
        std::vector<WaitedJob> jobs;
        const char* words;
    } rows[] = {
        {15,
         {a},
         "stopping by SIGTERM once 1 job ends: /in/a.jpg (process 4242); a second quit signal "
         "stops it"},
        {2,
         {a, b},
         "stopping by SIGINT once 2 jobs end: /in/a.jpg (process 4242), /in/b\\x1b.jpg (process "
         "4243); a second quit signal stops them"},
        {1,
         {unknown},
         "stopping by SIGHUP once 1 job ends: (file not known) (process 7); a second quit signal "
         "stops it"},
    };
    for (const auto& row : rows) {
        // The signal number becomes its name (1 reads SIGHUP), and the verb and pronoun follow the
        // count: "1 job ends ... it" against "2 jobs end ... them".
        EXPECT_EQ(FormatQuitWaitLine(row.signal, row.jobs, When),
                  std::string(Stamp) + ' ' + row.words + '\n');
    }
}

}  // namespace
