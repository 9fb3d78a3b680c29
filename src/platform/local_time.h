// The local calendar time: the weekday and the minute of the day, in the
// time zone the system uses at the moment of the call (a zone change or a
// daylight-saving change shows at the next call).
#pragma once

#include <cstdint>

namespace tw {

// weekday: 0 Monday … 6 Sunday; minute: 0 … 1439 after local midnight.
struct LocalMinute {
    int weekday = 0;
    int minute = 0;

    bool operator==(const LocalMinute&) const = default;
};

namespace platform {

LocalMinute local_minute_now();
// The same for a moment given in seconds since 1970-01-01 UTC.
LocalMinute local_minute_at(std::int64_t unix_seconds);

}  // namespace platform
}  // namespace tw
