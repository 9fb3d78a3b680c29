/*
 * Limits retries with a sliding window of granted recovery times and a doubling, capped tray
 * delay.
 */
#include "shell/core/recovery.h"

namespace tw::shell::core {

bool RecoveryBudget::allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kRecoveryWindow) recent_.pop_front();
    // Refusals are not recorded: after grants at 0, 10 and 20 s, 30 s is refused and 60 s allowed.
    if (recent_.size() >= static_cast<size_t>(kMaxRecoveries)) return false;
    recent_.push_back(now);
    return true;
}

std::chrono::seconds tray_retry_delay(int failures) {
    constexpr std::chrono::seconds kLongest{60};
    if (failures < 1) failures = 1;
    // 2^6 = 64 is already past the cap: no shift beyond it.
    if (failures >= 6) return kLongest;
    const std::chrono::seconds delay{1 << failures};
    return delay < kLongest ? delay : kLongest;
}

}  // namespace tw::shell::core
