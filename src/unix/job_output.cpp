/*
 * Splits a job's output into log lines. Take keeps the bytes of the unfinished line in a fixed
 * buffer across calls and hands each finished line to EndLine, which formats it and resets the
 * buffer. Finish flushes a last line that has no line feed. Lines longer than the buffer keep its
 * first bytes and get the cut mark.
 */
#include "unix/job_output.h"

#include <utility>

#include "unix/log_lines.h"
#include "unix/notice_text.h"

JobOutputLines::JobOutputLines(std::string file) : file_(std::move(file)) {}

void JobOutputLines::Take(std::string_view bytes, std::time_t now, std::string& entry)
{
    for (const char c : bytes) {
        if (c == '\n') {
            EndLine(now, entry);
            continue;
        }
        if (cut_) {
            continue;
        }
        // The buffer is full: a line of exactly 2048 bytes fits, and a 2049th byte before the line
        // feed sets `cut_`. Every later byte is then skipped until the line feed.
        if (used_ == line_.size()) {
            cut_ = true;
            continue;
        }
        line_[used_++] = c;
    }
}

void JobOutputLines::Finish(std::time_t now, std::string& entry)
{
    // Nothing is written when no byte is pending, so output that ends with a line feed adds no
    // empty line.
    if (used_ != 0 || cut_) {
        EndLine(now, entry);
    }
}

void JobOutputLines::EndLine(std::time_t now, std::string& entry)
{
    std::string_view text(line_.data(), used_);
    // A cut line's last kept byte is not the one before its line feed, so the carriage return is
    // dropped only from lines that were not cut.
    if (!cut_ && text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (cut_) {
        std::string marked(text);
        marked += CutMark;
        entry += FormatJobOutputLine(file_, marked, now);
    } else {
        entry += FormatJobOutputLine(file_, text, now);
    }
    // Resets the buffer and the cut flag, so the next byte starts a fresh line.
    used_ = 0;
    cut_ = false;
}

std::string FormatJobOutputLine(std::string_view file, std::string_view text, std::time_t now)
{
    if (CurrentLogFormat() == LogFormat::Json) {
        return FormatJsonLine(LogRecord{"output", file, text, {}, {}, {}, {}, {}}, now);
    }
    std::string line = LocalTimeStamp(now);
    line += ' ';
    line += EscapeNoticeCaption(file);
    line += "| ";
    line += EscapeNoticeCaption(text);
    line += '\n';
    return line;
}
