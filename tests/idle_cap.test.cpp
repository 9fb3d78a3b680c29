/*
 * Checks how a list of games to start is cut to the number that may idle at the same time. The
 * limit counts different ids in list order, and ids of workers already running take their places
 * first. Each result holds the ids to start and the number of different ids left out, which the
 * message then reports.
 */
#include "idle_cap.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tw {
namespace {

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t count) {
    std::vector<std::uint32_t> v(count);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// With {5, 5, 1, 9, 5, 2} and a limit of 3, the ids 5, 1 and 9 fill the places. The later 5 is
// already counted and stays, so only 2 is left out.
TEST(CapIdleList, Cases) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> in;
        std::size_t limit;
        std::vector<std::uint32_t> kept;
        std::size_t left_out;
    };
    const Case cases[] = {
        {"empty", {}, 3, {}, 0},
        {"under the limit", {5, 1}, 3, {5, 1}, 0},
        {"at the limit", {5, 1, 9}, 3, {5, 1, 9}, 0},
        {"over: the first ones in list order", {5, 1, 9, 2, 7}, 3, {5, 1, 9}, 2},
        {"duplicates count once and stay", {5, 5, 1, 9, 5, 2}, 3, {5, 5, 1, 9, 5}, 1},
        {"a dropped id given twice counts once", {1, 2, 3, 4, 4}, 3, {1, 2, 3}, 1},
    };
    for (const auto& c : cases) {
        auto r = cap_idle_list(c.in, c.limit);
        EXPECT_EQ(r.appids, c.kept) << c.what;
        EXPECT_EQ(r.left_out, c.left_out) << c.what;
    }
}

TEST(CapIdleList, SteamLimitIs32) {
    auto r = cap_idle_list(range(100, 40));
    EXPECT_EQ(r.appids, range(100, 32));
    EXPECT_EQ(r.left_out, 8u);
    EXPECT_EQ(idle_cap_message(8),
              "Steam 最多同时计 32 个游戏，只启动列表中的前 32 个，其余 8 个未启动");
}

// For a limit of 3 with 2 and 3 running, a request for 1 to 4 has one free place: 1 takes it and 4
// is left out. Four running ids must leave no room at all, not a negative count that wraps around.
TEST(CapIdleList, WorkersStillRunningCountFirst) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> in, running;
        std::vector<std::uint32_t> kept;
        std::size_t left_out;
    };
    const Case cases[] = {
        {"none running", {1, 2, 3, 4}, {}, {1, 2, 3}, 1},
        {"running ones that the request names take no extra room", {1, 2, 3, 4}, {2, 3}, {1, 2, 3},
         1},
        {"others running leave less room", {1, 2, 3, 4}, {8}, {1, 2}, 2},
        {"a full limit starts nothing", {1, 2}, {7, 8, 9}, {}, 2},
        {"more running than the limit", {1}, {6, 7, 8, 9}, {}, 1},
        {"duplicates among the running count once", {1, 2, 3}, {8, 8}, {1, 2}, 1},
    };
    for (const auto& c : cases) {
        auto r = cap_idle_list_beside(c.in, c.running, 3);
        EXPECT_EQ(r.appids, c.kept) << c.what;
        EXPECT_EQ(r.left_out, c.left_out) << c.what;
    }
    EXPECT_EQ(idle_cap_message(3, 32, 30),
              "Steam 最多同时计 32 个游戏，已有 30 个在挂机，只启动列表中的前 2 个，其余 3 个未启动");
}

}  // namespace
}  // namespace tw
