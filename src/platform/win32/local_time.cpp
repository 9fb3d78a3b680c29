/*
 * Gives the weekday and minute of the day in local time, for now or for a Unix time.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace tw::platform {

namespace {

LocalMinute from_system_time(const SYSTEMTIME& st) {
    // Windows counts days from Sunday as 0; the shift makes Monday 0 and Sunday (0 + 6) % 7 = 6.
    // 14:30 becomes 870.
    return {(st.wDayOfWeek + 6) % 7, st.wHour * 60 + st.wMinute};
}

}  // namespace

LocalMinute local_minute_at(std::int64_t unix_seconds) {
    // 100-ns intervals since 1601-01-01 UTC.
    const ULONGLONG ticks = static_cast<ULONGLONG>(unix_seconds + 11644473600LL) * 10000000ULL;
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&ft, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return {};
    }
    return from_system_time(local);
}

LocalMinute local_minute_now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return from_system_time(st);
}

}  // namespace tw::platform
