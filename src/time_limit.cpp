/*
 * Decides which idled games have reached a time limit and words the log lines about it.
 * due_limit_stops tests the session's duration once, then each game's play time, and keeps no
 * state, so a game still in the list is reported again on the next call. limit_stop_message needs
 * the limits beside the stop, because the stop holds only the AppID and the reason.
 */
#include "time_limit.h"

#include "messages.h"

namespace tw {

namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

std::uint64_t elapsed_minutes(std::uint64_t since_ms, std::uint64_t now_ms) {
    // Whole minutes, rounded down: 119,999 ms counts as 1. A start later than now gives 0, not a
    // wrapped unsigned difference.
    return now_ms > since_ms ? (now_ms - since_ms) / kMinuteMs : 0;
}

std::uint64_t played_minutes(const IdledGame& game, const PlaytimeMap& playtime,
                             std::uint64_t now_ms) {
    // Summed in 64 bits. With 100 minutes at the start and 20 idled, the estimate of 120 meets a
    // 2-hour limit even if the file still says 100.
    std::uint64_t estimate =
        std::uint64_t{game.minutes_at_start} + elapsed_minutes(game.started_at_ms, now_ms);
    auto it = playtime.find(game.appid);
    if (it != playtime.end() && it->second.minutes > estimate) estimate = it->second.minutes;
    return estimate;
}

}  // namespace

std::vector<LimitStop> due_limit_stops(const TimeLimits& limits,
                                       std::optional<std::uint64_t> session_started_ms,
                                       const std::vector<IdledGame>& games,
                                       const PlaytimeMap& playtime, std::uint64_t now_ms) {
    std::vector<LimitStop> stops;
    // An unset start is tested before it is read. Once this holds, every game stops for the
    // duration, even one that has also reached its play-time limit.
    const bool session_over =
        limits.stop_after_minutes != 0 && session_started_ms &&
        elapsed_minutes(*session_started_ms, now_ms) >= limits.stop_after_minutes;
    for (const auto& game : games) {
        if (session_over) {
            stops.push_back({game.appid, LimitReason::duration});
        } else if (limits.stop_at_hours != 0 && played_minutes(game, playtime, now_ms) >=
                                                    std::uint64_t{limits.stop_at_hours} * 60) {
            stops.push_back({game.appid, LimitReason::playtime});
        }
    }
    return stops;
}

std::string duration_text(std::uint32_t minutes) {
    const std::uint32_t h = minutes / 60, m = minutes % 60;
    if (h == 0) return tr(Msg::duration_minutes, {{"minutes", m}});
    if (m == 0) return tr(Msg::duration_hours, {{"hours", h}});
    return tr(Msg::duration_hours_minutes, {{"hours", h}, {"minutes", m}});
}

std::string past_playtime_limit_message(const std::vector<std::uint32_t>& appids,
                                        const TimeLimits& limits) {
    std::string ids;
    for (std::uint32_t appid : appids) {
        if (!ids.empty()) ids += ", ";
        ids += std::to_string(appid);
    }
    return tr(Msg::log_past_playtime_limit, {{"hours", limits.stop_at_hours}, {"appids", ids}});
}

std::string limit_stop_message(const LimitStop& stop, const TimeLimits& limits) {
    if (stop.reason == LimitReason::duration) {
        return tr(Msg::log_duration_limit_stop,
                  {{"duration", duration_text(limits.stop_after_minutes)}, {"appid", stop.appid}});
    }
    return tr(Msg::log_playtime_limit_stop,
              {{"appid", stop.appid}, {"hours", limits.stop_at_hours}});
}

}  // namespace tw
