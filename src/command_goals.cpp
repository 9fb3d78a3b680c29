/*
 * Keeps at most one goal per AppID in goals_, from the request that set it until it is reached,
 * forgotten or its game stops idling. set and due must be given times from the same clock, since
 * due subtracts one from the other.
 */
#include "command_goals.h"

#include <algorithm>

namespace tw {

void CommandGoals::set(const IdleRequest& request, std::uint64_t now_ms) {
    for (std::uint32_t appid : request.appids) {
        // Erasing first lets a request without limits remove an old goal, and emplace would not
        // overwrite an existing entry.
        goals_.erase(appid);
        if (request.for_minutes == 0 && request.until_hours <= 0) continue;
        Entry e;
        e.goal.target_hours = request.until_hours;
        e.goal.max_idle_minutes = request.for_minutes;
        e.since_ms = now_ms;
        goals_.emplace(appid, e);
    }
}

void CommandGoals::forget(const std::vector<std::uint32_t>& appids) {
    if (appids.empty()) {
        goals_.clear();
        return;
    }
    for (std::uint32_t appid : appids) goals_.erase(appid);
}

std::vector<CommandGoals::Stop> CommandGoals::due(const std::vector<GameInfo>& idling,
                                                  const PlaytimeMap& playtime,
                                                  std::uint64_t now_ms) {
    std::vector<Stop> stops;
    for (auto it = goals_.begin(); it != goals_.end();) {
        const std::uint32_t appid = it->first;
        Entry& e = it->second;
        const auto game = std::find_if(idling.begin(), idling.end(),
                                       [&](const GameInfo& g) { return g.appid == appid; });
        if (game == idling.end()) {
            // A game not seen idling yet may still be starting, so its goal waits; once seen, its
            // absence ends the goal.
            it = e.seen_idling ? goals_.erase(it) : std::next(it);
            continue;
        }
        e.seen_idling = true;
        // Takes the larger of the two known playtimes, so a stale one cannot hold back an hours
        // goal.
        std::uint64_t played = game->playtimeForever;
        if (auto p = playtime.find(appid); p != playtime.end())
            played = std::max<std::uint64_t>(played, p->second.minutes);
        const std::uint64_t elapsed = now_ms > e.since_ms ? now_ms - e.since_ms : 0;
        const auto kind = goal_reached(e.goal, played, idled_minutes_now(e.goal, elapsed));
        if (!kind) {
            ++it;
            continue;
        }
        const std::string name = game->name.empty() ? "AppID " + std::to_string(appid) : game->name;
        stops.push_back({appid, goal_message(*kind, e.goal, name, false)});
        // Erasing makes each goal report its stop once.
        it = goals_.erase(it);
    }
    return stops;
}

}  // namespace tw
