#include "linux/job_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "job/system_error_text.h"
#include "linux/file_gauges.h"
#include "linux/job_words.h"
#include "linux/journal.h"
#include "linux/metrics_file.h"
#include "linux/metrics_text.h"
#include "startup/settings.h"
#include "unix/first_reads.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"
#include "unix/notice_text.h"
#include "unix/service_notify.h"

namespace {

// When a job that runs was started, by its file: a file is in one job at a
// time, and more than one job may run.
struct StartedJob {
    std::string file;
    std::chrono::steady_clock::time_point at;
    double wall;     // the same moment as Unix time, for the journal
    JournalRow row;  // its row in the journal, once it started
    FileKey key;     // its file, to forget once the job took it away
};

// What the job reports keep for the whole run: the lines' choice, the
// journal, the running jobs' starts and the counts. Global, as the core's
// job reports carry no state of their own back: the reports, the watching
// line and the stop line all meet here.
struct ToolLines {
    bool wanted = false;         // off until the entry turns them on (not under --quiet)
    Journal* journal = nullptr;  // where each judged job is recorded too; null: nowhere
    bool journalFailureTold = false;
    double keepSeconds = 0;  // the rows of jobs that ended longer ago are removed
    double prunedAt = 0;     // when they last were, Unix time
    std::vector<StartedJob> running;
    JobCounts counts{};  // the jobs judged so far, for the line at the end
    // The earlier success last found for a file (SucceededBefore), for the
    // line once its file is removed.
    EarlierSuccess earlier;
    FileKey earlierKey{0, 0};  // and its file's
    // What is told now and then while the tool waits: the metrics file (where
    // one is asked for) and the service manager's status line, soon after a
    // job started or ended, and otherwise once the folder was last read long
    // enough ago: files land and writers finish while the jobs stand still.
    std::string folder;
    std::string metricsPath;
    JobMetrics metrics;
    bool metricsChanged = false;
    double metricsWrittenAt = 0;
    bool metricsFailureTold = false;
    bool statusChanged = false;
    double statusToldAt = 0;
    std::string statusTold;  // the last line told: a reading that changed nothing is not told again
    double gaugesReadAt = 0;
    double gaugesCost = 0;  // seconds the last reading of the folder and the journal took
};
ToolLines lines;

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
        case FileFate::RunsAgain: return "kept: it changed while the job ran, and runs again";
        case FileFate::Moved: return "moved to the failed folder";
    }
    return "kept";
}

// The running job on `fullPath`; null for one whose start was not reported.
StartedJob* RunningJobOn(const char* fullPath)
{
    std::vector<StartedJob>& running = lines.running;
    const auto found = std::find_if(running.begin(), running.end(),
                                    [&](const StartedJob& job) { return job.file == fullPath; });
    return found != running.end() ? &*found : nullptr;
}

// How long the job ran, when it started as Unix time, and its row.
struct RunTime {
    double seconds;
    double startedAt;
    JournalRow row;
    FileKey key;
};

// The run time of the job on `fullPath`, now that it has been judged; its
// start is forgotten. Zero for a job whose start was not reported.
RunTime TakeRunTime(const char* fullPath)
{
    const StartedJob* job = RunningJobOn(fullPath);
    if (job == nullptr) {
        return RunTime{0.0, 0.0, {}, {0, 0}};
    }
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - job->at;
    const RunTime time{ran.count(), job->wall, job->row, job->key};
    lines.running.erase(lines.running.begin() + (job - lines.running.data()));
    return time;
}

// Says once that the journal cannot be written: a full disk would otherwise
// add a line to every job's.
void TellJournalFailure()
{
    if (lines.journalFailureTold) {
        return;
    }
    lines.journalFailureTold = true;
    WriteStampedLine("journal", "",
                     LocalTimeStamp(std::time(nullptr)) + " the journal cannot be written (" +
                         JournalError(lines.journal) +
                         "); the jobs go on, unrecorded until it can, and a file whose success "
                         "cannot be recorded is kept\n");
}

bool Started(const JobReport& report)
{
    return report.end == JobEnd::Exited || report.end == JobEnd::Unknown;
}

void Count(const JobReport& report)
{
    if (!Started(report)) {
        return;
    }
    JobCounts& counts = lines.counts;
    ++counts.ran;
    if (!report.succeeded) {
        ++counts.failed;
        return;
    }
    switch (report.fate) {
        case FileFate::Deleted:
        case FileFate::Gone: ++counts.succeeded; break;
        case FileFate::RunsAgain: ++counts.succeededButRunAgain; break;
        case FileFate::Kept:
        case FileFate::Moved: ++counts.succeededButKept; break;
    }
}

// `outputTail`: the end of the job's output (empty: none), which the JSON
// form carries for a failed job, there for whoever looks into the failure.
void WriteLine(const JobReport& report, double seconds, long long attempt,
               std::string_view outputTail)
{
    LogRecord record{"job", report.fullPath, {}, {}, {}, FateWord(report.fate), {}, {}};
    if (Started(report)) {
        record.attempt = attempt;
    }
    if (!report.succeeded) {
        record.outputTail = outputTail;
    }
    if (report.end == JobEnd::Exited) {
        record.exitCode = report.code;
    }
    if (Started(report)) {
        record.duration = seconds;
    }
    const std::string words = JobLineWords(report, seconds);
    record.text = words;
    // One write per line, so that it never interleaves with a job's output.
    WriteLogLine(record, FormatJobLine(report, std::time(nullptr), seconds) + '\n');
}

MetricOutcome OutcomeOf(const JobReport& report)
{
    switch (report.end) {
        case JobEnd::NotStarted: return MetricOutcome::NotStarted;
        case JobEnd::NotRun: return MetricOutcome::NotRun;
        case JobEnd::Exited:
        case JobEnd::Unknown: break;
    }
    if (!report.succeeded) {
        return MetricOutcome::Failed;
    }
    switch (report.fate) {
        case FileFate::Deleted:
        case FileFate::Gone: return MetricOutcome::Succeeded;
        case FileFate::RunsAgain: return MetricOutcome::RunsAgain;
        case FileFate::Kept:
        case FileFate::Moved: break;
    }
    return MetricOutcome::Kept;
}

// Something the metrics and the status line tell has changed.
void NoteQueueChanged()
{
    lines.metricsChanged = !lines.metricsPath.empty();
    lines.statusChanged = true;
}

// Unix time now, as the journal keeps it.
double WallNow()
{
    const std::chrono::duration<double> wall = std::chrono::system_clock::now().time_since_epoch();
    return wall.count();
}

FileGauges GaugesNow(double now)
{
    const FileGauges gauges =
        ReadFileGauges(lines.folder, lines.journal, lines.running.size(), now);
    lines.gaugesReadAt = now;
    lines.gaugesCost = std::max(0.0, WallNow() - now);
    return gauges;
}

// Writes the metrics file; says once when it cannot.
void WriteMetricsNow(double now, const FileGauges& gauges, bool up)
{
    lines.metricsChanged = false;
    lines.metricsWrittenAt = now;
    const std::string text = FormatMetrics(lines.folder, lines.metrics, gauges, up);
    if (!WriteMetricsFile(lines.metricsPath, text) && !lines.metricsFailureTold) {
        lines.metricsFailureTold = true;
        WriteStampedLine("metrics", lines.metricsPath,
                         LocalTimeStamp(std::time(nullptr)) + " the metrics file " +
                             EscapeNoticeCaption(lines.metricsPath) + " cannot be written (" +
                             std::strerror(errno) + "); the jobs go on without it\n");
    }
}

// "STATUS=2 running, 118 waiting, 3 backing off, 1 failed" for the service
// manager (systemctl status shows it).
void TellStatusNow(double now, const FileGauges& gauges)
{
    lines.statusChanged = false;
    std::string status = "STATUS=" + std::to_string(gauges.running) + " running, " +
                         std::to_string(gauges.waiting) + " waiting, " +
                         std::to_string(gauges.backingOff) + " backing off, " +
                         std::to_string(gauges.failed) + " failed";
    if (status != lines.statusTold) {
        lines.statusToldAt = now;
        NotifyServiceManager(status.c_str());
        lines.statusTold = std::move(status);
    }
}

}  // namespace

void WriteToolLines(bool write)
{
    lines.wanted = write;
}

bool ToolLinesWanted()
{
    return lines.wanted;
}

// Removes the journal's old rows at most once an hour: at start, and then as
// jobs end.
void PruneWhenDue(double now)
{
    constexpr double PruneEverySeconds = 3600;
    if (lines.journal != nullptr &&
        (lines.prunedAt == 0 || now - lines.prunedAt >= PruneEverySeconds)) {
        PruneJournal(lines.journal, now - lines.keepSeconds);
        lines.prunedAt = now;
    }
}

// Tells of each job that an earlier run started and never saw end (the tool
// was killed, the machine went down): its file is still there, and runs again.
void TellInterruptedJobs()
{
    for (const InterruptedJob& job : TakeInterruptedJobs(lines.journal)) {
        if (!lines.wanted) {
            continue;
        }
        const auto started = static_cast<std::time_t>(job.started);
        WriteStampedLine("interrupted", job.file,
                         LocalTimeStamp(std::time(nullptr)) + " " + EscapeNoticeCaption(job.file) +
                             ": job " + std::to_string(job.id) + ", started at " +
                             LocalTimeStamp(started) +
                             ", was interrupted: the tool ended while it ran; it runs again\n");
    }
}

void KeepJournal(Journal* journal, unsigned keepDays)
{
    constexpr double SecondsADay = 86400;
    lines.journal = journal;
    lines.keepSeconds = keepDays * SecondsADay;
    lines.prunedAt = 0;
    if (journal != nullptr) {
        TellInterruptedJobs();
    }
    PruneWhenDue(WallNow());
}

// The job's row is written before it starts: a job that ends the tool (or
// the machine) at once is still known to have begun, and runs again.
void ReportJobStarting(const char* fullPath, const FileIdentity& identity, JobTag& tag)
{
    const FileKey key{identity.volume, identity.index};
    StartedJob& job = lines.running.emplace_back(
        StartedJob{fullPath, std::chrono::steady_clock::now(), WallNow(), {}, key});
    if (lines.journal == nullptr) {
        return;
    }
    // Found when the tool first read it; where its table forgot the file, or
    // never read it (the reading failed), as it settled.
    const double firstRead = FirstReadOf(key);
    const double found = firstRead > 0 && firstRead <= job.wall ? firstRead : job.wall;
    job.row = RecordJobStart(lines.journal, fullPath, identity, found, job.wall);
    if (job.row.id == 0) {
        TellJournalFailure();
        return;
    }
    // The journal's count: it outlives the tool's memory, and counts the
    // runs that were cut short too.
    tag.attempt = static_cast<DWORD>(job.row.attempt);
    tag.recordId = job.row.id;
}

// The job's time runs from here: what went before was the wait for its file
// and the forming of its command.
void ReportJobStarted(const char* fullPath, DWORD processId)
{
    NoteQueueChanged();
    StartedJob* job = RunningJobOn(fullPath);
    if (job == nullptr) {
        return;
    }
    job->at = std::chrono::steady_clock::now();
    job->wall = WallNow();
    if (lines.journal != nullptr && job->row.id != 0 &&
        !RecordJobProcess(lines.journal, job->row, processId, job->wall)) {
        TellJournalFailure();
    }
}

BOOL RecordSuccess(const char* fullPath)
{
    if (lines.journal == nullptr) {
        return TRUE;
    }
    const StartedJob* job = RunningJobOn(fullPath);
    if (job != nullptr && job->row.id != 0 &&
        RecordJobSuccess(lines.journal, job->row, WallNow())) {
        return TRUE;
    }
    TellJournalFailure();
    return FALSE;
}

BOOL RecallFailure(const FileIdentity& identity, RecalledFailure& failure)
{
    return lines.journal != nullptr && FindLastFailure(lines.journal, identity, WallNow(), failure)
               ? TRUE
               : FALSE;
}

BOOL SucceededBefore(const char* fullPath, const FileIdentity& identity)
{
    if (lines.journal == nullptr) {
        return FALSE;
    }
    lines.earlier = FindEarlierSuccess(lines.journal, fullPath, identity);
    lines.earlierKey = FileKey{identity.volume, identity.index};
    return lines.earlier.id != 0 ? TRUE : FALSE;
}

void ReportFinished(const char* fullPath, BOOL removed, DWORD error)
{
    const EarlierSuccess earlier = lines.earlier;
    lines.earlier = {};
    if (removed != 0) {
        ForgetFileRead(lines.earlierKey);
        if (!RecordFinished(lines.journal, earlier.id)) {
            TellJournalFailure();
        }
    }
    if (!lines.wanted) {
        return;
    }
    std::string line = LocalTimeStamp(std::time(nullptr)) + " finishing: job " +
                       std::to_string(earlier.id) + " of " + EscapeNoticeCaption(fullPath) +
                       " succeeded at " + LocalTimeStamp(static_cast<std::time_t>(earlier.ended));
    line += removed != 0 ? "; removed now\n"
                         : "; it could not be removed: " + Reason(error) +
                               "; it is not run again, and removed once it can be\n";
    WriteStampedLine("finishing", fullPath, line);
}

void ReportJobEnded(const JobReport& report)
{
    const RunTime time = TakeRunTime(report.fullPath);
    const double seconds = Started(report) ? time.seconds : 0.0;
    // Kept by the layer past the job's handle, which closed before this report.
    const std::string_view outputTail = JobOutputTail(report.fullPath);
    // The row first: whoever reads the job's line finds it in the journal.
    if (lines.journal != nullptr &&
        !RecordJobEnd(lines.journal, time.row, report, time.startedAt, seconds, outputTail)) {
        TellJournalFailure();
    }
    if (lines.wanted) {
        WriteLine(report, seconds, time.row.attempt, outputTail);
    }
    ForgetJobOutputTail(report.fullPath);
    if (report.fate != FileFate::Kept && report.fate != FileFate::RunsAgain) {
        ForgetFileRead(time.key);  // gone: its inode may come back as another file
    }
    PruneWhenDue(WallNow());
    Count(report);
    CountJob(lines.metrics, OutcomeOf(report), Started(report), seconds);
    NoteQueueChanged();
}

void ReportWaiting()
{
    constexpr double MetricsEverySeconds = 5;
    constexpr double StatusEverySeconds = 1;
    // Unless a job started or ended, the folder is read again after this
    // long, or after fifty times what its last reading cost where that is
    // more (a folder of many files is not read over and over).
    constexpr double ReadAgainAfterSeconds = 5;
    constexpr double MostShareOfReading = 50;
    if (lines.journal != nullptr && !CommitDeferredWrites(lines.journal, false)) {
        TellJournalFailure();
    }
    const bool status = HasNotifySocket();
    if (lines.metricsPath.empty() && !status) {
        return;  // nothing to tell: no clock read
    }
    const double now = WallNow();
    const bool stale = now - lines.gaugesReadAt >=
                       std::max(ReadAgainAfterSeconds, MostShareOfReading * lines.gaugesCost);
    const bool metricsDue =
        !lines.metricsPath.empty() &&
        ((lines.metricsChanged && now - lines.metricsWrittenAt >= MetricsEverySeconds) || stale);
    const bool statusDue =
        status &&
        ((lines.statusChanged && now - lines.statusToldAt >= StatusEverySeconds) || stale);
    if (!metricsDue && !statusDue) {
        return;
    }
    // One reading of the folder and the journal for both.
    const FileGauges gauges = GaugesNow(now);
    if (metricsDue) {
        WriteMetricsNow(now, gauges, true);
    }
    if (statusDue) {
        TellStatusNow(now, gauges);
    }
}

void KeepMetrics(const std::string& folder, const std::string& metricsPath)
{
    lines.folder = folder;
    lines.metricsPath = metricsPath;
    lines.statusChanged = true;
    if (!metricsPath.empty()) {
        const double now = WallNow();
        WriteMetricsNow(now, GaugesNow(now), true);
    }
}

void EndMetrics()
{
    if (!lines.metricsPath.empty()) {
        const double now = WallNow();
        WriteMetricsNow(now, GaugesNow(now), false);
    }
}

// Asked for only where the lines are wanted (Settings::TellHeldLong).
void ReportHeldLong(const char* fullPath)
{
    const std::time_t now = std::time(nullptr);
    WriteStampedLine("held", fullPath, FormatHeldLine(fullPath, now));
}

std::string FormatJobLine(const JobReport& report, std::time_t now, double seconds)
{
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string.
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(report.fullPath);
    line += ": ";
    line += JobLineWords(report, seconds);
    return line;
}

std::string JobLineWords(const JobReport& report, double seconds)
{
    std::string line;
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

std::string FormatHeldLine(const char* fullPath, std::time_t now)
{
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(fullPath);
    line += ": held open by another process for ";
    line += std::to_string(HeldLongMs / 1000);
    line += " s; it runs once it is let go and has settled\n";
    return line;
}

JobCounts CountedJobs()
{
    return lines.counts;
}
