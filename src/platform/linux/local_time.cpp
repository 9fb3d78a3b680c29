#include "platform/local_time.h"

#include <ctime>

namespace tw::platform {

LocalMinute local_minute_at(std::int64_t unix_seconds) {
    // tzset reads the zone again when TZ or /etc/localtime has changed since
    // the last call; localtime_r alone may keep the zone of the first call.
    tzset();
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    return {(tm.tm_wday + 6) % 7, tm.tm_hour * 60 + tm.tm_min};
}

LocalMinute local_minute_now() {
    return local_minute_at(static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace tw::platform
