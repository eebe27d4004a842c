// A job's standard output and error as lines of the tool's log, each with
// the time and the job's file:
//
//   2026-03-01T14:05:09+01:00 /in/a.jpg| convert: improper image header
//
// The bar, where a tool's own line has a colon, tells the job's words from
// the tool's: a job cannot write a line that reads as the tool's. Control
// bytes are escaped as in the notices (a job that prints binary bytes gives
// \x00... and cannot clear the terminal), a carriage return before the line
// feed is dropped, and a line longer than MostJobOutputLineBytes is cut
// there with a mark; the rest of it, up to its line feed, is left out.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

inline constexpr std::size_t MostJobOutputLineBytes = 2048;
inline constexpr std::string_view CutMark = " [line cut]";

class JobOutputLines {
   public:
    // `file`: the job's file, as its lines name it.
    explicit JobOutputLines(std::string file);

    // Takes the next bytes of the output and appends the lines that they
    // end to `entry`, formed for the log (text or JSON, as chosen).
    void Take(std::string_view bytes, std::time_t now, std::string& entry);

    // The output has ended: a last line without its line feed goes out too.
    void Finish(std::time_t now, std::string& entry);

   private:
    void EndLine(std::time_t now, std::string& entry);

    std::string file_;
    std::array<char, MostJobOutputLineBytes> line_{};
    std::size_t used_ = 0;
    bool cut_ = false;  // the line was cut: the rest, to its line feed, is left out
};

// The line for `text`, one line of a job's output on `file` (without its line
// feed), as it stands in the log, line feed included.
std::string FormatJobOutputLine(std::string_view file, std::string_view text, std::time_t now);
