/*
 * Builds the lines that open and close a run of the tool. FormatStartLine puts the start facts
 * after a local time stamp. FormatStopLine puts a reason, such as the words StopReason gives,
 * after the stamp, followed by the job counts. Each line ends in a line feed, and the program,
 * folder and options pass through EscapeNoticeCaption.
 */
#include "linux/run_lines.h"

#include "platform/platform.h"
#include "unix/job_stop.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"

namespace {

const char* PriorityWord(std::uint32_t priorityClass)
{
    // The idle bit is tested first, so a class with both bits (0x40 | 0x80 = 0xC0) reads "idle". A
    // class with neither bit, NORMAL_PRIORITY_CLASS included, reads "normal".
    if ((priorityClass & IDLE_PRIORITY_CLASS) != 0) {
        return "idle";
    }
    if ((priorityClass & HIGH_PRIORITY_CLASS) != 0) {
        return "high";
    }
    return "normal";
}

// ", 2 succeeded but kept (1 not removed, 1 changed and run again)" after
// the successes, naming only the kinds there are; nothing when there are none.
void AppendSuccessesKept(std::string& line, const JobCounts& counts)
{
    // Both kinds are summed for the leading count: 1 not removed + 1 run again gives "2 succeeded
    // but kept (...)".
    const unsigned long kept = counts.succeededButKept + counts.succeededButRunAgain;
    if (kept == 0) {
        return;
    }
    line += std::to_string(kept);
    line += " succeeded but kept (";
    if (counts.succeededButKept != 0) {
        line += std::to_string(counts.succeededButKept);
        line += " not removed";
        // The comma goes in only when the second kind follows, so a single kind reads "(1 not
        // removed)".
        line += counts.succeededButRunAgain != 0 ? ", " : "";
    }
    if (counts.succeededButRunAgain != 0) {
        line += std::to_string(counts.succeededButRunAgain);
        line += " changed and run again";
    }
    // The trailing ", " lets FormatStopLine append the failed count straight after it.
    line += "), ";
}

}  // namespace

std::string FormatStartLine(const StartFacts& facts, std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += " skorvel ";
    line += facts.version;
    line += " started: program ";
    line += EscapeNoticeCaption(facts.program);
    line += ", exit codes ";
    line += std::to_string(facts.failureFrom);
    line += " to ";
    line += std::to_string(facts.failureTo);
    line += " fail, priority ";
    line += PriorityWord(facts.priorityClass);
    line += ", folder ";
    line += EscapeNoticeCaption(facts.folder);
    line += facts.sideBySide ? ", settling side by side" : ", settling one by one";
    line += " (";
    line += std::to_string(facts.settleMs);
    line += " ms), options ";
    // Empty options read "none". Any other options are escaped like the other texts the user gave.
    line += facts.options.empty() ? std::string("none") : EscapeNoticeCaption(facts.options);
    line += '\n';
    return line;
}

std::string StopReason(int exitCode, int quitSignal)
{
    // A signal names the reason only when the exit code is 0. Exit code 1 with a quit signal still
    // reads "as the drop folder cannot be watched (see above)".
    if (exitCode == 0 && quitSignal != 0) {
        return QuitSignalWords(quitSignal);
    }
    switch (exitCode) {
        case 0: return "by close!";
        case 1: return "as the drop folder cannot be watched (see above)";
        case 2: return "as it was refused (see above)";
        default: return "with an error (see above)";
    }
}

std::string FormatStopLine(std::string_view reason, int exitCode, const JobCounts& counts,
                           std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += " stopped ";
    line += reason;
    line += " (exit status ";
    line += std::to_string(exitCode);
    line += "): ";
    line += std::to_string(counts.ran);
    // Only a count of exactly 1 takes the singular, so 0 reads "0 jobs ran".
    line += counts.ran == 1 ? " job ran, " : " jobs ran, ";
    line += std::to_string(counts.succeeded);
    line += " succeeded, ";
    // This adds nothing when no success was kept, leaving "10 succeeded, 2 failed".
    AppendSuccessesKept(line, counts);
    line += std::to_string(counts.failed);
    line += " failed\n";
    return line;
}
