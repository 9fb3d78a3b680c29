// A clock for measuring how long something has run.
#pragma once

#include <cstdint>

namespace tw::platform {

// Milliseconds since an arbitrary start (about the system's boot) on a
// clock that setting the wall clock never moves (an NTP step, a dual-boot
// clock kept in local time) and that stands still while the computer
// sleeps: Linux CLOCK_MONOTONIC, Windows QueryUnbiasedInterruptTime.
std::uint64_t steady_ms();

}  // namespace tw::platform
