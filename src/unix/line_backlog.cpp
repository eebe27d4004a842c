#include "unix/line_backlog.h"

#include <algorithm>
#include <cstring>

LineBacklog::LineBacklog(std::size_t capacity, DroppedLine droppedLine)
    : storage_(std::make_unique<char[]>(capacity)), capacity_(capacity), droppedLine_(droppedLine)
{
}

void LineBacklog::Add(std::string_view entry, std::time_t now, std::size_t reserve)
{
    if (entry.empty()) {
        return;
    }
    TellDropped(now);
    if (dropped_ != 0 || !Append(entry, reserve)) {
        // Behind a gap not yet told of, an entry would seem to follow the
        // one before it: it is dropped as well, until the gap is told.
        dropped_ += static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n'));
    }
}

std::string_view LineBacklog::FrontRest() const
{
    Length length = 0;
    std::memcpy(&length, storage_.get() + front_, sizeof length);
    return {storage_.get() + front_ + sizeof length + frontTaken_, length - frontTaken_};
}

void LineBacklog::TakeFromFront(std::size_t taken)
{
    if (taken == 0) {
        return;
    }
    Length length = 0;
    std::memcpy(&length, storage_.get() + front_, sizeof length);
    frontTaken_ += taken;
    if (frontTaken_ < length) {
        return;
    }
    front_ += sizeof length + length;
    frontTaken_ = 0;
    if (front_ == back_) {
        front_ = back_ = 0;
    }
}

// Appends `entry` when it fits, moving the entries to the start of the
// storage first where that makes room (rarely: only while a reader lags).
bool LineBacklog::Append(std::string_view entry, std::size_t reserve)
{
    const std::size_t needed = sizeof(Length) + entry.size();
    if (needed + reserve > capacity_ - (back_ - front_)) {
        return false;
    }
    if (needed > capacity_ - back_) {
        std::memmove(storage_.get(), storage_.get() + front_, back_ - front_);
        back_ -= front_;
        front_ = 0;
    }
    const auto length = static_cast<Length>(entry.size());
    std::memcpy(storage_.get() + back_, &length, sizeof length);
    std::memcpy(storage_.get() + back_ + sizeof length, entry.data(), entry.size());
    back_ += needed;
    return true;
}

bool LineBacklog::TellDropped(std::time_t now)
{
    if (dropped_ == 0) {
        return false;
    }
    if (!Append(droppedLine_(dropped_, now), 0)) {
        return false;
    }
    dropped_ = 0;
    return true;
}
