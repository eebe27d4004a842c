#include "unix/job_log.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "job/system_error_text.h"
#include "startup/settings.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"

namespace {

// When the job that runs was started (one job at a time), and on which file.
std::chrono::steady_clock::time_point jobStart;
// The core runs no job on a path of TextBufferSize or longer.
std::array<char, TextBufferSize> jobFile{};

std::string Reason(DWORD code)
{
    std::array<char, 256> reason{};
    SystemErrorText(code, reason);
    return reason.data();
}

const char* FateText(FileFate fate)
{
    switch (fate) {
        case FileFate::Deleted: return "deleted";
        case FileFate::Gone: return "gone (moved or deleted by the job)";
        case FileFate::Kept: return "kept";
        case FileFate::Moved: return "moved to the failed folder";
    }
    return "kept";
}

void NoteStart(const char* fullPath)
{
    jobStart = std::chrono::steady_clock::now();
    std::snprintf(jobFile.data(), jobFile.size(), "%s", fullPath);
}

void WriteLine(const JobReport& report)
{
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - jobStart;
    const bool started = report.end == JobEnd::Exited || report.end == JobEnd::Unknown;
    // One write per line, so that it never interleaves with a job's output.
    WriteToStandardError(FormatJobLine(report, std::time(nullptr), started ? ran.count() : 0.0) +
                         '\n');
}

}  // namespace

std::string FormatJobLine(const JobReport& report, std::time_t now, double seconds)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string.
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(report.fullPath);
    line += ": ";
    bool ran = true;
    switch (report.end) {
        case JobEnd::Exited:
            line += "exit code ";
            line += std::to_string(report.code);
            break;
        case JobEnd::Unknown:
            line += "exit code unknown: ";
            line += Reason(report.code);
            break;
        case JobEnd::NotStarted:
            line += "not started: ";
            line += Reason(report.code);
            ran = false;
            break;
        case JobEnd::NotRun:
            line += "not run (see the notice)";
            ran = false;
            break;
    }
    if (ran) {
        std::array<char, 32> duration{};
        std::snprintf(duration.data(), duration.size(), ", %.3f s", seconds);
        line += duration.data();
    }
    line += ", ";
    line += FateText(report.fate);
    return line;
}

JobLog StandardErrorJobLog(bool lines)
{
    return JobLog{NoteStart, lines ? WriteLine : nullptr};
}

const char* RunningJobFile()
{
    return jobFile.data();
}
