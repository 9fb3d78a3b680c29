// How often the window shell tries again after something outside it went
// away: a crashed browser is recovered at most a few times a minute, and a
// tray icon that the notification area refused is added again on a growing
// delay.
#pragma once

#include <chrono>
#include <deque>

namespace tw::shell::core {

// At most kMaxRecoveries recoveries within any kRecoveryWindow; beyond that
// the shell gives up (a browser that keeps crashing would otherwise
// restart for ever).
inline constexpr int kMaxRecoveries = 3;
inline constexpr std::chrono::seconds kRecoveryWindow{60};

class RecoveryBudget {
  public:
    using Clock = std::chrono::steady_clock;
    // True, and counted, when one more recovery at `now` stays within the
    // budget; false once it is spent.
    bool allow(Clock::time_point now);

  private:
    std::deque<Clock::time_point> recent_;
};

// The delay before the next attempt to add the tray icon after `failures`
// failed ones (1, 2, …): 2, 4, 8 … seconds, never more than 60.
std::chrono::seconds tray_retry_delay(int failures);

}  // namespace tw::shell::core
