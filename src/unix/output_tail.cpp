#include "unix/output_tail.h"

#include <cstring>

void OutputTail::Take(std::string_view bytes)
{
    if (bytes.empty()) {
        return;
    }
    if (bytes.size() >= kept_.size()) {
        dropped_ = dropped_ || used_ != 0 || bytes.size() > kept_.size();
        bytes.remove_prefix(bytes.size() - kept_.size());
        std::memcpy(kept_.data(), bytes.data(), bytes.size());
        used_ = bytes.size();
        return;
    }
    if (used_ + bytes.size() > kept_.size()) {
        const std::size_t over = used_ + bytes.size() - kept_.size();
        std::memmove(kept_.data(), kept_.data() + over, used_ - over);
        used_ -= over;
        dropped_ = true;
    }
    std::memcpy(kept_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

std::string_view OutputTail::Text() const
{
    std::string_view text(kept_.data(), used_);
    if (!dropped_) {
        return text;
    }
    // A UTF-8 character is at most 4 bytes: its lead and 3 continuation bytes
    // (10xxxxxx), so no more than 3 can be left of one whose lead was dropped.
    constexpr std::size_t MostContinuationBytes = 3;
    for (std::size_t skipped = 0; skipped < MostContinuationBytes && !text.empty() &&
                                  (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80;
         ++skipped) {
        text.remove_prefix(1);
    }
    return text;
}
