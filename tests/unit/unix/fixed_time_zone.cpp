/*
 * Sets TZ while the object lives, then restores the earlier value, or its absence.
 */
#include "fixed_time_zone.h"

#include <cstdlib>
#include <ctime>

FixedTimeZone::FixedTimeZone(const char* zone)
{
    if (const char* now = std::getenv("TZ"); now != nullptr) {
        saved_ = now;
    }
    setenv("TZ", zone, 1);
    // tzset makes the C library's time conversions see the new zone.
    tzset();
}

FixedTimeZone::~FixedTimeZone()
{
    if (saved_) {
        setenv("TZ", saved_->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
