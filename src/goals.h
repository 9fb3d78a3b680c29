// Goals per game: stop idling a game once its play time reaches a target, or
// once it has been idled for a chosen number of minutes across runs of the
// program. settings.json keeps them under "games" → AppID.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"

namespace tw {

struct GameGoal {
    // Stop once Steam's play time reaches this many hours (0: no target).
    double target_hours = 0;
    // Stop once the game has been idled this long in all (0: no maximum).
    std::uint32_t max_idle_minutes = 0;
    // Minutes idled toward max_idle_minutes in earlier runs.
    double idled_minutes = 0;
    // Members that this version does not know, kept as they were.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    bool any() const { return target_hours > 0 || max_idle_minutes > 0; }
    bool operator==(const GameGoal&) const = default;
};

using GameGoals = std::map<std::uint32_t, GameGoal>;

enum class GoalKind { target_hours, max_idle };

// Minutes idled toward the maximum: the earlier runs plus this run's time on
// the monotonic clock.
double idled_minutes_now(const GameGoal& goal, std::uint64_t run_elapsed_ms);

// The goal that is met, the play-time target first; nullopt while none is.
std::optional<GoalKind> goal_reached(const GameGoal& goal, std::uint64_t played_minutes,
                                     double idled_minutes);

// The run-log line for a game that stops at its goal, or that is not started
// because its goal is already met (already_met).
std::string goal_message(GoalKind kind, const GameGoal& goal, const std::string& game,
                         bool already_met);

// The progress the page shows: "12.3 / 20 小时" for a play-time target,
// "45 / 90 分钟" for a maximum idle time; both, joined by " · ".
std::string goal_progress_text(const GameGoal& goal, std::uint64_t played_minutes,
                               double idled_minutes);

// How far the game has come toward its goals, 0 … 1: the larger of the
// two goals' fractions.
double goal_fraction(const GameGoal& goal, std::uint64_t played_minutes, double idled_minutes);

// One game's member of "games". The error names the field in the user's
// words.
Result<GameGoal> goal_from_json(const nlohmann::ordered_json& value);
nlohmann::ordered_json goal_to_json(const GameGoal& goal);

}  // namespace tw
