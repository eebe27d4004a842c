// What the tool has written to standard error and its reader has not taken
// yet: entries (a job line, a notice of several lines, ...) kept whole and in
// order, in storage allocated once.
//
// A reader that stops reading (a pager left open, a stuck log shipper) must
// never stop the tool, so lines are written without blocking and the rest
// waits here until the reader drains its side. When an entry does not fit,
// it is dropped whole, never cut, and counted by its lines; as soon as there
// is room again, one line takes the place of all that were dropped:
//
//   2026-12-12T10:00:00+00:00 12 lines dropped
//
// Entries leave the front one at a time, each through one call of the writer
// (a part of it only when the writer takes a part), so that no entry of ours
// ever lands amid another's, and no other writer's line can land amid one of
// ours where the sink writes an entry at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

class LineBacklog {
   public:
    // The line, with its line feed, that tells of `lines` dropped at `now`.
    using DroppedLine = std::string (*)(std::size_t lines, std::time_t now);

    LineBacklog(std::size_t capacity, DroppedLine droppedLine);

    // Queues `entry` (whole lines, each ending with a line feed) behind the
    // others, or drops it whole when it does not fit with `reserve` bytes
    // still free after it. A line that tells of lines dropped before comes
    // first, if it fits.
    void Add(std::string_view entry, std::time_t now, std::size_t reserve = 0);

    bool Empty() const
    {
        return front_ == back_;
    }

    // Lines dropped and not yet told of.
    std::size_t DroppedLines() const
    {
        return dropped_;
    }

    // Hands the entries to `write`, front first, until it takes less than it
    // was handed; the rest stays. `write` (std::size_t(std::string_view))
    // says how many bytes of the text it took: 0 while the reader's side is
    // full. A writer that can never write an entry (the reader is gone)
    // says it took it all, and it is lost as it would have been unqueued.
    template <typename Write>
    void Flush(Write&& write, std::time_t now);

   private:
    // Each entry is stored as its length, then its bytes.
    using Length = std::uint32_t;

    std::string_view FrontRest() const;
    // Takes `taken` bytes off the front entry, and the entry once it is all taken.
    void TakeFromFront(std::size_t taken);
    bool Append(std::string_view entry, std::size_t reserve);
    // Queues the line that tells of the lines dropped, when there are any and it fits.
    bool TellDropped(std::time_t now);

    std::unique_ptr<char[]> storage_;
    std::size_t capacity_;
    DroppedLine droppedLine_;
    std::size_t front_ = 0;       // where the first entry's length stands
    std::size_t back_ = 0;        // just past the last entry
    std::size_t frontTaken_ = 0;  // bytes of the first entry already written
    std::size_t dropped_ = 0;
};

template <typename Write>
void LineBacklog::Flush(Write&& write, std::time_t now)
{
    for (;;) {
        bool drained = true;
        while (!Empty()) {
            const std::string_view rest = FrontRest();
            const std::size_t taken = std::min<std::size_t>(write(rest), rest.size());
            TakeFromFront(taken);
            if (taken < rest.size()) {
                drained = false;
                break;
            }
        }
        // Room was made: the line that tells of a gap goes next, and out at
        // once while the writer still takes.
        if (!TellDropped(now) || !drained) {
            return;
        }
    }
}
