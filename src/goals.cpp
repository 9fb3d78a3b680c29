/*
 * Evaluates, words and stores the goals of one game. The functions keep no state: callers pass in
 * the play time and the idled minutes, the latter obtainable from idled_minutes_now. Zero in
 * either limit switches that goal off, and the check, the progress text and the fraction all
 * honour this. The JSON pair carries unknown members through a read and a write unchanged.
 */
#include "goals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "messages.h"

namespace tw {

namespace {

constexpr double kMaxTargetHours = 1'000'000;
constexpr std::uint32_t kMaxIdleMinutes = 10'000'000;

// 20 → "20", 12.25 → "12.3": one decimal, none when it is zero.
std::string hours_text(double hours) {
    char buf[32];
    // Rounds halves up before formatting: 12.25 is exact in binary, and "%.1f" alone would usually
    // round that tie to 12.2.
    std::snprintf(buf, sizeof buf, "%.1f", std::floor(hours * 10 + 0.5) / 10);
    std::string text = buf;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string minutes_text(double minutes) {
    // Rounds down, so 44.9 shows as 44 and a limit is not displayed as reached too early.
    // Negatives become 0 first, since converting them to an unsigned type is undefined.
    return std::to_string(static_cast<std::uint64_t>(minutes < 0 ? 0 : std::floor(minutes)));
}

}  // namespace

double idled_minutes_now(const GameGoal& goal, std::uint64_t run_elapsed_ms) {
    // The stored minutes stay unchanged; 90,000 ms adds 1.5 to the result.
    return goal.idled_minutes + static_cast<double>(run_elapsed_ms) / 60'000.0;
}

std::optional<GoalKind> goal_reached(const GameGoal& goal, std::uint64_t played_minutes,
                                     double idled_minutes) {
    // Compared in minutes: a target of 20 hours is met at 1200 played minutes.
    if (goal.target_hours > 0 && static_cast<double>(played_minutes) >= goal.target_hours * 60) {
        return GoalKind::target_hours;
    }
    if (goal.max_idle_minutes > 0 && idled_minutes >= goal.max_idle_minutes) {
        return GoalKind::max_idle;
    }
    return std::nullopt;
}

std::string goal_message(GoalKind kind, const GameGoal& goal, const std::string& game,
                         bool already_met) {
    if (kind == GoalKind::target_hours) {
        return tr(already_met ? Msg::goal_hours_skip : Msg::goal_hours_stop,
                  {{"game", game}, {"hours", hours_text(goal.target_hours)}});
    }
    return tr(already_met ? Msg::goal_idle_skip : Msg::goal_idle_stop,
              {{"game", game}, {"minutes", goal.max_idle_minutes}});
}

std::string goal_progress_text(const GameGoal& goal, std::uint64_t played_minutes,
                               double idled_minutes) {
    std::string text;
    if (goal.target_hours > 0) {
        text = tr(Msg::goal_progress_hours,
                  {{"played", hours_text(static_cast<double>(played_minutes) / 60)},
                   {"target", hours_text(goal.target_hours)}});
    }
    if (goal.max_idle_minutes > 0) {
        if (!text.empty()) text += " · ";
        text += tr(Msg::goal_progress_minutes,
                   {{"idled", minutes_text(idled_minutes)}, {"target", goal.max_idle_minutes}});
    }
    return text;
}

double goal_fraction(const GameGoal& goal, std::uint64_t played_minutes, double idled_minutes) {
    double fraction = 0;
    if (goal.target_hours > 0)
        fraction = static_cast<double>(played_minutes) / (goal.target_hours * 60);
    // The goal nearer to completion wins: 10 of 20 hours and 45 of 60 minutes give 0.75. The zero
    // checks also prevent a division by zero, and without goals the result is 0.
    if (goal.max_idle_minutes > 0)
        fraction = std::max(fraction, idled_minutes / goal.max_idle_minutes);
    return std::clamp(fraction, 0.0, 1.0);
}

Result<GameGoal> goal_from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return error(tr(Msg::error_goal_format));
    GameGoal goal;
    for (const auto& [key, member] : value.items()) {
        if (key == "targetHours") {
            // The type test must come first, because get<double>() throws on a non-number. NaN
            // needs its own test, as it passes both range comparisons.
            if (!member.is_number() || member.get<double>() < 0 ||
                member.get<double>() > kMaxTargetHours || std::isnan(member.get<double>())) {
                return error(tr(Msg::error_goal_target_hours));
            }
            goal.target_hours = member.get<double>();
        } else if (key == "maxIdleMinutes") {
            // A number written as 90.0 is refused here. The range is checked in 64 bits, so the
            // later narrowing to 32 bits loses nothing.
            if (!member.is_number_integer() || member.get<std::int64_t>() < 0 ||
                member.get<std::int64_t>() > kMaxIdleMinutes) {
                return error(tr(Msg::error_goal_max_idle));
            }
            goal.max_idle_minutes = member.get<std::uint32_t>();
        } else if (key == "idledMinutes") {
            if (!member.is_number() || member.get<double>() < 0 ||
                std::isnan(member.get<double>())) {
                return error(tr(Msg::error_goal_idled_negative));
            }
            goal.idled_minutes = member.get<double>();
        } else {
            goal.unknown[key] = member;
        }
    }
    return goal;
}

nlohmann::ordered_json goal_to_json(const GameGoal& goal) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["targetHours"] = goal.target_hours;
    // A minute has 600 tenths of a second: 1.2345 becomes 740.7, rounds to 741 and is stored as
    // 1.235.
    out["maxIdleMinutes"] = goal.max_idle_minutes;
    // Whole tenths of a second are enough, and keep the file short.
    out["idledMinutes"] = std::floor(goal.idled_minutes * 600 + 0.5) / 600;
    for (const auto& [key, member] : goal.unknown.items()) out[key] = member;
    return out;
}

}  // namespace tw
