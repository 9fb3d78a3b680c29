#include "goals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tw {

namespace {

constexpr double kMaxTargetHours = 1'000'000;
constexpr std::uint32_t kMaxIdleMinutes = 10'000'000;

// 20 → "20", 12.25 → "12.3": one decimal, none when it is zero.
std::string hours_text(double hours) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", std::floor(hours * 10 + 0.5) / 10);
    std::string text = buf;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string minutes_text(double minutes) {
    return std::to_string(static_cast<std::uint64_t>(minutes < 0 ? 0 : std::floor(minutes)));
}

}  // namespace

double idled_minutes_now(const GameGoal& goal, std::uint64_t run_elapsed_ms) {
    return goal.idled_minutes + static_cast<double>(run_elapsed_ms) / 60'000.0;
}

std::optional<GoalKind> goal_reached(const GameGoal& goal, std::uint64_t played_minutes,
                                     double idled_minutes) {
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
    const std::string what =
        kind == GoalKind::target_hours
            ? "游戏时长已达目标 " + hours_text(goal.target_hours) + " 小时"
            : "已挂机满目标 " + std::to_string(goal.max_idle_minutes) + " 分钟";
    return game + " " + what + (already_met ? "，不再启动" : "，停止挂机");
}

std::string goal_progress_text(const GameGoal& goal, std::uint64_t played_minutes,
                               double idled_minutes) {
    std::string text;
    if (goal.target_hours > 0) {
        text = hours_text(static_cast<double>(played_minutes) / 60) + " / " +
               hours_text(goal.target_hours) + " 小时";
    }
    if (goal.max_idle_minutes > 0) {
        if (!text.empty()) text += " · ";
        text +=
            minutes_text(idled_minutes) + " / " + std::to_string(goal.max_idle_minutes) + " 分钟";
    }
    return text;
}

double goal_fraction(const GameGoal& goal, std::uint64_t played_minutes, double idled_minutes) {
    double fraction = 0;
    if (goal.target_hours > 0)
        fraction = static_cast<double>(played_minutes) / (goal.target_hours * 60);
    if (goal.max_idle_minutes > 0)
        fraction = std::max(fraction, idled_minutes / goal.max_idle_minutes);
    return std::clamp(fraction, 0.0, 1.0);
}

Result<GameGoal> goal_from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return error("游戏目标的格式不对");
    GameGoal goal;
    for (const auto& [key, member] : value.items()) {
        if (key == "targetHours") {
            if (!member.is_number() || member.get<double>() < 0 ||
                member.get<double>() > kMaxTargetHours || std::isnan(member.get<double>())) {
                return error("目标游戏时长（小时）必须是 0 到 1000000 之间的数");
            }
            goal.target_hours = member.get<double>();
        } else if (key == "maxIdleMinutes") {
            if (!member.is_number_integer() || member.get<std::int64_t>() < 0 ||
                member.get<std::int64_t>() > kMaxIdleMinutes) {
                return error("最长挂机时间（分钟）必须是 0 到 10000000 之间的整数");
            }
            goal.max_idle_minutes = member.get<std::uint32_t>();
        } else if (key == "idledMinutes") {
            if (!member.is_number() || member.get<double>() < 0 ||
                std::isnan(member.get<double>())) {
                return error("已挂机时间（分钟）不能是负数");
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
    out["maxIdleMinutes"] = goal.max_idle_minutes;
    // Whole tenths of a second are enough, and keep the file short.
    out["idledMinutes"] = std::floor(goal.idled_minutes * 600 + 0.5) / 600;
    for (const auto& [key, member] : goal.unknown.items()) out[key] = member;
    return out;
}

}  // namespace tw
