/*
 * Checks the rules for one game's idle goals, which are a target of total play time in hours and a
 * maximum of idled minutes. Tables of plain values go through the functions that decide whether a
 * goal is met, word it, turn it into a fraction and keep it as JSON. The minutes idled are those
 * stored in the goal plus the time of the current run. Nothing is shared between the tests, so
 * they can run in any order.
 */
#include "goals.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr std::uint64_t kMin = 60'000;

// Each row first adds the run's time to the stored minutes, then asks which goal is met. Across
// runs, 60 stored minutes and 30 * 60,000 ms make 90, which meets a maximum of 90. Both limits are
// inclusive, and the target is named when both are met.
TEST(Goals, WhenAGoalIsMet) {
    struct Case {
        const char* what;
        GameGoal goal;
        std::uint64_t played_minutes;
        std::uint64_t run_elapsed_ms;
        std::optional<GoalKind> reached;
    } cases[] = {
        {"no goal", {}, 100'000, 1000 * kMin, std::nullopt},
        {"target not yet", {20, 0, 0}, 20 * 60 - 1, 0, std::nullopt},
        {"target reached", {20, 0, 0}, 20 * 60, 0, GoalKind::target_hours},
        {"fractional target", {12.5, 0, 0}, 750, 0, GoalKind::target_hours},
        {"fractional target, a minute short", {12.5, 0, 0}, 749, 0, std::nullopt},
        {"maximum not yet", {0, 90, 0}, 0, 90 * kMin - 1, std::nullopt},
        {"maximum in this run", {0, 90, 0}, 0, 90 * kMin, GoalKind::max_idle},
        // Earlier runs count: 60 minutes before this start, 30 since.
        {"maximum across runs", {0, 90, 60}, 0, 30 * kMin, GoalKind::max_idle},
        {"maximum already met before the start", {0, 90, 95}, 0, 0, GoalKind::max_idle},
        {"both set, target first", {1, 30, 0}, 60, 30 * kMin, GoalKind::target_hours},
        {"both set, only the maximum", {100, 30, 0}, 60, 30 * kMin, GoalKind::max_idle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            goal_reached(c.goal, c.played_minutes, idled_minutes_now(c.goal, c.run_elapsed_ms)),
            c.reached)
            << c.what;
    }
}

TEST(Goals, ProgressAndLogTexts) {
    EXPECT_EQ(goal_progress_text({20, 0, 0}, 738, 0), "12.3 / 20 小时");
    EXPECT_EQ(goal_progress_text({12.5, 0, 0}, 0, 0), "0 / 12.5 小时");
    // 45.9 minutes print as 45: the fraction is cut off, not rounded up. Hours keep a decimal, as
    // 738 / 60 gives 12.3 above.
    EXPECT_EQ(goal_progress_text({0, 90, 0}, 0, 45.9), "45 / 90 分钟");
    EXPECT_EQ(goal_progress_text({2, 90, 0}, 60, 10), "1 / 2 小时 · 10 / 90 分钟");
    EXPECT_EQ(goal_progress_text({}, 60, 10), "");

    EXPECT_EQ(goal_message(GoalKind::target_hours, {20, 0, 0}, "Portal 2", false),
              "Portal 2 游戏时长已达目标 20 小时，停止挂机");
    EXPECT_EQ(goal_message(GoalKind::max_idle, {0, 90, 0}, "AppID 620", true),
              "AppID 620 已挂机满目标 90 分钟，不再启动");
}

// A goal that is not set adds no share, so 999 idled minutes leave the first target at 300 / 1200
// = 0.25. With both set, 0.25 and 45 / 90 = 0.5 give 0.5. Ten hours played toward one hour gives
// 1, not 10.
TEST(Goals, FractionIsTheLargerGoalsShareCappedAtOne) {
    struct Case {
        const char* what;
        GameGoal goal;
        std::uint64_t played_minutes;
        double idled_minutes;
        double fraction;
    } cases[] = {
        {"no goal", {}, 600, 60, 0},
        {"target a quarter", {20, 0, 0}, 300, 999, 0.25},
        {"maximum a third", {0, 90, 0}, 999'999, 30, 1.0 / 3},
        {"both: the larger", {20, 90, 0}, 300, 45, 0.5},
        {"past the target", {1, 0, 0}, 600, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(goal_fraction(c.goal, c.played_minutes, c.idled_minutes), c.fraction)
            << c.what;
    }
}

TEST(Goals, KeptInSettingsJsonWithUnknownMembers) {
    const auto parsed = goal_from_json(nlohmann::ordered_json::parse(
        R"({"targetHours": 20, "later": {"x": [1]}, "maxIdleMinutes": 90, "idledMinutes": 12.5})"));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->target_hours, 20);
    EXPECT_EQ(parsed->max_idle_minutes, 90U);
    EXPECT_EQ(parsed->idled_minutes, 12.5);
    const auto again = goal_from_json(goal_to_json(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
    // The member the goal does not know must come back out unchanged, or saving would drop it from
    // the settings.
    EXPECT_EQ(goal_to_json(*parsed)["later"], nlohmann::ordered_json::parse(R"({"x": [1]})"));

    struct Bad {
        const char* json;
        const char* says;
    } bad[] = {
        {R"(3)", "格式"},
        {R"({"targetHours": -1})", "目标游戏时长"},
        {R"({"targetHours": "20"})", "目标游戏时长"},
        {R"({"targetHours": 1e9})", "目标游戏时长"},
        {R"({"maxIdleMinutes": 1.5})", "最长挂机时间"},
        {R"({"maxIdleMinutes": -5})", "最长挂机时间"},
        {R"({"idledMinutes": -0.1})", "已挂机时间"},
    };
    // Each text is valid JSON, so the refusal comes from goal_from_json and not from the parser.
    // The maximum must be a whole number, while idled minutes may have a fraction, as 12.5 above
    // shows.
    for (const Bad& b : bad) {
        const auto r = goal_from_json(nlohmann::ordered_json::parse(b.json));
        ASSERT_FALSE(r) << b.json;
        EXPECT_NE(r.error().find(b.says), std::string::npos) << b.json << " → " << r.error();
    }
}

}  // namespace
}  // namespace tw
