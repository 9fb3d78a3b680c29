// Idle time limits: stop everything after a chosen duration, or each game
// once its play time reaches a chosen number of hours. Pure functions of
// the clock value passed in, which is a steady one (platform::steady_ms):
// wall-clock jumps and sleep must not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playtime.h"

namespace tw {

struct TimeLimits {
    std::uint32_t stop_after_minutes = 0;  // 0: no duration limit
    std::uint32_t stop_at_hours = 0;       // 0: no play-time limit

    bool any() const { return stop_after_minutes != 0 || stop_at_hours != 0; }
};

// One game being idled, as the limit watch sees it.
struct IdledGame {
    std::uint32_t appid = 0;
    std::uint64_t started_at_ms = 0;     // when its worker started (steady)
    std::uint32_t minutes_at_start = 0;  // its local play time then
};

enum class LimitReason { duration, playtime };

struct LimitStop {
    std::uint32_t appid = 0;
    LimitReason reason = LimitReason::duration;

    bool operator==(const LimitStop&) const = default;
};

// The games that must stop at now_ms. The duration counts from
// session_started_ms (none: no duration limit applies). A game's play time is the larger of what
// Steam's file says now and its play time at its start plus the time idled since (Steam writes the
// file on its own schedule, often only when a game ends).
std::vector<LimitStop> due_limit_stops(const TimeLimits& limits,
                                       std::optional<std::uint64_t> session_started_ms,
                                       const std::vector<IdledGame>& games,
                                       const PlaytimeMap& playtime, std::uint64_t now_ms);

// The run-log line that says why a game stopped.
std::string limit_stop_message(const LimitStop& stop, const TimeLimits& limits);

// The run-log line for games not started because their play time has
// reached the limit.
std::string past_playtime_limit_message(const std::vector<std::uint32_t>& appids,
                                        const TimeLimits& limits);

// "1 小时 30 分钟", "45 分钟", "2 小时".
std::string duration_text(std::uint32_t minutes);

}  // namespace tw
