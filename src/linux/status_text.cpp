/*
 * Renders a QueueState as text for a person, as one JSON object, or as a list of the failures. The
 * JSON is built by hand. AppendKey and the array writers choose whether to write a comma by
 * looking at the last character already written, so each of them needs the output to hold at least
 * its opening brace or bracket. Names in the text forms go through EscapeNoticeCaption, and names
 * in the JSON go through AppendJsonString. Times in the text forms go through Stamp.
 */
#include "linux/status_text.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "job/system_error_text.h"
#include "unix/log_record.h"
#include "unix/notice_text.h"

namespace {

// The cast drops the fraction, so 1772370309.125 is stamped as second 1772370309.
std::string Stamp(double unixTime)
{
    return LocalTimeStamp(static_cast<std::time_t>(unixTime));
}

std::string Attempts(long long attempts)
{
    return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

std::string ErrorReason(const std::optional<long long>& error)
{
    // A journal row with no error number gives these words instead of a system text.
    if (!error.has_value()) {
        return "no error recorded";
    }
    ReasonText reason{};
    // The stored number is handed to SystemErrorText as a DWORD.
    SystemErrorText(static_cast<DWORD>(*error), reason);
    return reason.data();
}

// How the file's last job ended, in the job line's words.
std::string EndWords(const FailedEntry& failed)
{
    // "exited" with no exit code falls through to "exit code unknown", as does any end word not
    // named here.
    if (failed.end == "exited" && failed.exitCode.has_value()) {
        return "exit code " + std::to_string(*failed.exitCode);
    }
    if (failed.end == "not-started") {
        return "not started: " + ErrorReason(failed.error);
    }
    if (failed.end == "not-run") {
        return "not run";
    }
    return "exit code unknown: " + ErrorReason(failed.error);
}

// The last line of the job's output that holds anything; empty where none.
std::string_view LastOutputLine(const std::optional<std::string>& tail)
{
    if (!tail.has_value()) {
        return {};
    }
    std::string_view text = *tail;
    // Trailing CR and LF are stripped first, so a tail of "bad page\r\n" gives "bad page". A tail
    // of nothing but line breaks gives an empty view. The view points into the caller's string.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    const std::size_t lineFeed = text.rfind('\n');
    // A tail with no line feed left is a single line and is returned whole.
    return lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
}

void AppendSeconds(std::string& out, double seconds)
{
    std::array<char, 32> text{};
    // Three decimals keep the milliseconds, as in "started":1772370309.125.
    std::snprintf(text.data(), text.size(), "%.3f", seconds);
    out += text.data();
}

void AppendNumberOrNull(std::string& out, const std::optional<long long>& number)
{
    out += number.has_value() ? std::to_string(*number) : "null";
}

void AppendStringOrNull(std::string& out, const std::optional<std::string>& text)
{
    if (text.has_value()) {
        AppendJsonString(out, *text);
    } else {
        out += "null";
    }
}

void AppendKey(std::string& out, std::string_view key)
{
    // There is no comma after the opening brace, so only the first key of an object goes without
    // one.
    if (out.back() != '{') {
        out += ',';
    }
    out += '"';
    out += key;
    out += "\":";
}

void AppendRunning(std::string& out, const std::vector<RunningEntry>& running)
{
    out += '[';
    for (const RunningEntry& job : running) {
        // Looking at the last character puts a comma before every element except the first, giving
        // [] for an empty list.
        out += out.back() == '[' ? "{" : ",{";
        AppendKey(out, "file");
        AppendJsonString(out, job.file);
        AppendKey(out, "pid");
        // A pid of 0 or below is written as null, in the same cases where the text form leaves out
        // "process".
        AppendNumberOrNull(out, job.pid > 0 ? std::optional(job.pid) : std::nullopt);
        AppendKey(out, "started");
        AppendSeconds(out, job.started);
        out += '}';
    }
    out += ']';
}

void AppendBackingOff(std::string& out, const std::vector<BackingOffEntry>& files)
{
    out += '[';
    for (const BackingOffEntry& file : files) {
        out += out.back() == '[' ? "{" : ",{";
        AppendKey(out, "file");
        AppendJsonString(out, file.file);
        AppendKey(out, "retry_at");
        AppendSeconds(out, file.retryAt);
        AppendKey(out, "attempts");
        out += std::to_string(file.attempts);
        out += '}';
    }
    out += ']';
}

void AppendFailed(std::string& out, const std::vector<FailedEntry>& files)
{
    out += '[';
    for (const FailedEntry& file : files) {
        out += out.back() == '[' ? "{" : ",{";
        AppendKey(out, "file");
        AppendJsonString(out, file.file);
        AppendKey(out, "exit_code");
        AppendNumberOrNull(out, file.exitCode);
        AppendKey(out, "error");
        AppendNumberOrNull(out, file.error);
        AppendKey(out, "attempts");
        out += std::to_string(file.attempts);
        AppendKey(out, "moved_to");
        // An empty movedTo means the file was not moved, and it is written as null.
        AppendStringOrNull(out, file.movedTo.empty() ? std::nullopt : std::optional(file.movedTo));
        AppendKey(out, "output_tail");
        AppendStringOrNull(out, file.outputTail);
        out += '}';
    }
    out += ']';
}

}  // namespace

std::string FormatStatusText(const QueueState& state, const std::string& folder)
{
    std::string text = EscapeNoticeCaption(folder);
    // A watching value of 0 means no process is watching.
    text += state.watching != 0
                ? ": watched by skorvel process " + std::to_string(state.watching) + "\n"
                : ": not watched: no skorvel runs on it\n";
    text += "running: " + std::to_string(state.running.size()) + "\n";
    for (const RunningEntry& job : state.running) {
        text += "  " + EscapeNoticeCaption(job.file) + "  ";
        text += job.pid > 0 ? "process " + std::to_string(job.pid) + ", " : std::string();
        text += "since " + Stamp(job.started) + "\n";
    }
    text += "waiting: " + std::to_string(state.waiting);
    if (!state.firstWaiting.empty()) {
        text += " (";
        for (const std::string& name : state.firstWaiting) {
            // The element's address is compared with the front's, so the first name gets no comma.
            text += (&name == &state.firstWaiting.front() ? "" : ", ") + EscapeNoticeCaption(name);
        }
        // The "..." appears when the total waiting exceeds the names listed: 7 waiting with 5
        // names gives "(b.pdf, c.pdf, d.pdf, e.pdf, f.pdf, ...)".
        text += state.waiting > state.firstWaiting.size() ? ", ...)" : ")";
    }
    text += "\nbacking off: " + std::to_string(state.backingOff.size()) + "\n";
    for (const BackingOffEntry& file : state.backingOff) {
        text += "  " + EscapeNoticeCaption(file.file) + "  " + Attempts(file.attempts) +
                ", runs again at " + Stamp(file.retryAt) + "\n";
    }
    text += "failed: " + std::to_string(state.failed.size());
    text += state.failed.empty() ? "\n" : " (skorvel status --failed tells why)\n";
    for (const FailedEntry& file : state.failed) {
        text += "  " + EscapeNoticeCaption(file.file) + "  " + EndWords(file) + ", " +
                Attempts(file.attempts) + "\n";
    }
    text += "succeeded: " + std::to_string(state.succeededLastHour) + " in the last hour, " +
            std::to_string(state.succeededLastDay) + " in the last day\n";
    return text;
}

std::string FormatStatusJson(const QueueState& state, const std::string& folder)
{
    std::string json = "{";
    AppendKey(json, "folder");
    AppendJsonString(json, folder);
    AppendKey(json, "watching");
    // The same rule as the text form applies: 0 becomes null.
    json += state.watching != 0 ? std::to_string(state.watching) : "null";
    AppendKey(json, "running");
    AppendRunning(json, state.running);
    AppendKey(json, "waiting");
    json += std::to_string(state.waiting);
    // Files backing off give both a count and a list. Failed files give only the list.
    AppendKey(json, "backing_off");
    json += std::to_string(state.backingOff.size());
    AppendKey(json, "backing_off_files");
    AppendBackingOff(json, state.backingOff);
    AppendKey(json, "failed");
    AppendFailed(json, state.failed);
    AppendKey(json, "succeeded_last_hour");
    json += std::to_string(state.succeededLastHour);
    AppendKey(json, "succeeded_last_day");
    json += std::to_string(state.succeededLastDay);
    json += "}\n";
    return json;
}

std::string FormatFailedList(const QueueState& state)
{
    if (state.failed.empty()) {
        // An empty list still prints one line, so the output always ends in a line feed.
        return "no failed files\n";
    }
    std::string text;
    for (const FailedEntry& file : state.failed) {
        text += EscapeNoticeCaption(file.file) + ": " + EndWords(file) + ", " +
                Attempts(file.attempts) + ", ";
        // Without a movedTo the file is still in the drop folder.
        text += file.movedTo.empty() ? "given up: it stays until it changes"
                                     : "moved to " + EscapeNoticeCaption(file.movedTo);
        text += ", at " + Stamp(file.ended) + "\n";
        const std::string_view last = LastOutputLine(file.outputTail);
        // The output line is shown only when the journal holds a tail that has some text in it.
        if (!last.empty()) {
            text += "    last output: " + EscapeNoticeCaption(last) + "\n";
        }
    }
    return text;
}
