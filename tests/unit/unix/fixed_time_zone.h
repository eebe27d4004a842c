#pragma once

#include <optional>
#include <string>

// The local time zone set to `zone` (a TZ value) for the test's span, so
// that a table of local times holds on any machine.
class FixedTimeZone {
   public:
    explicit FixedTimeZone(const char* zone);
    ~FixedTimeZone();
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;

   private:
    std::optional<std::string> saved_;
};
