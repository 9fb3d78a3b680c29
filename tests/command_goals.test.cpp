// The goals of "tarn-wick idle --for / --until-hours", on an injected clock.
#include "command_goals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tw {
namespace {

constexpr std::uint64_t kMin = 60'000;

std::vector<GameInfo> idling(std::initializer_list<std::uint32_t> ids,
                             std::uint32_t played_minutes = 0) {
    std::vector<GameInfo> games;
    for (auto id : ids)
        games.push_back({id, "Game " + std::to_string(id), "", played_minutes, true});
    return games;
}

std::vector<std::uint32_t> ids_of(const std::vector<CommandGoals::Stop>& stops) {
    std::vector<std::uint32_t> ids;
    for (const auto& s : stops) ids.push_back(s.appid);
    return ids;
}

TEST(CommandGoals, DurationAndPlayTimeStopTheirGameOnce) {
    struct Case {
        const char* what;
        IdleRequest request;
        std::uint64_t after_ms;
        PlaytimeMap playtime;
        std::vector<std::uint32_t> stopped;
        const char* log;  // part of the first line
    } cases[] = {
        {"duration not yet", {{10, 20}, 90, 0}, 90 * kMin - 1, {}, {}, nullptr},
        {"duration reached", {{10, 20}, 90, 0}, 90 * kMin, {}, {10, 20}, "已挂机满目标 90 分钟"},
        {"target not yet", {{10}, 0, 2}, 500 * kMin, {{10, {119, 0}}}, {}, nullptr},
        {"target reached", {{10}, 0, 2}, 0, {{10, {120, 0}}}, {10}, "游戏时长已达目标 2 小时"},
        {"target of the other game", {{10, 20}, 0, 2}, 0, {{20, {150, 0}}}, {20}, "Game 20"},
        {"no goals", {{10}, 0, 0}, 1000 * kMin, {{10, {99999, 0}}}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandGoals goals;
        goals.set(c.request, 1'000'000);
        const auto due = goals.due(idling({10, 20}), c.playtime, 1'000'000 + c.after_ms);
        EXPECT_EQ(ids_of(due), c.stopped);
        if (c.log != nullptr) {
            ASSERT_FALSE(due.empty());
            EXPECT_NE(due[0].log.find(c.log), std::string::npos) << due[0].log;
        }
        // A met goal is gone: a later look never stops its game again.
        for (std::uint32_t again : ids_of(goals.due(idling({10, 20}), c.playtime, 1ULL << 40)))
            EXPECT_EQ(std::count(c.stopped.begin(), c.stopped.end(), again), 0) << again;
    }
}

TEST(CommandGoals, LaterRequestsReplaceAndStopsForget) {
    CommandGoals goals;
    goals.set({{10, 20}, 30, 0}, 0);
    goals.set({{20}, 0, 0}, 0);  // 20 again, without a goal
    EXPECT_EQ(ids_of(goals.due(idling({10, 20}), {}, 30 * kMin)), std::vector<std::uint32_t>{10});
    EXPECT_TRUE(goals.empty());

    goals.set({{10, 20}, 30, 0}, 0);
    goals.forget({10});
    EXPECT_EQ(ids_of(goals.due(idling({10, 20}), {}, 30 * kMin)), std::vector<std::uint32_t>{20});
    goals.set({{10, 20}, 30, 0}, 0);
    goals.forget({});
    EXPECT_TRUE(goals.empty());
}

TEST(CommandGoals, AGameNotYetIdlingKeepsItsGoalOneThatStoppedLosesIt) {
    CommandGoals goals;
    goals.set({{10}, 30, 0}, 0);
    // Still starting (waiting for the client): the goal waits with it.
    EXPECT_TRUE(goals.due({}, {}, 60 * kMin).empty());
    EXPECT_FALSE(goals.empty());
    EXPECT_TRUE(goals.due(idling({10}), {}, 10 * kMin).empty());
    // Stopped some other way: a later start of the game has no goal.
    EXPECT_TRUE(goals.due({}, {}, 20 * kMin).empty());
    EXPECT_TRUE(goals.empty());
}

}  // namespace
}  // namespace tw
