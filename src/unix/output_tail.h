// The end of a job's output, kept as it comes: the last OutputTailBytes
// bytes, as the job wrote them (no escaping, no lines), so that the journal
// and the job's line can say what a failed job said last. The bytes are held
// in a fixed array that slides: taking more output allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t OutputTailBytes = 4096;

class OutputTail {
   public:
    // Appends the next bytes of the output; what falls out of the last
    // OutputTailBytes is dropped.
    void Take(std::string_view bytes);

    // The bytes kept: all of the output where it was no longer than
    // OutputTailBytes, else its last OutputTailBytes bytes less the
    // continuation bytes (at most 3) of a UTF-8 character whose start was
    // dropped, so that the tail does not begin in the middle of one.
    // Valid until the next Take.
    std::string_view Text() const;

   private:
    std::array<char, OutputTailBytes> kept_{};
    std::size_t used_ = 0;
    bool dropped_ = false;  // bytes before the kept ones were dropped
};
