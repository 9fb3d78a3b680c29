#include "resume.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Ids = std::vector<std::uint32_t>;

TEST(ResumePlan, AtStartWithTheClientRunning) {
    ResumePlan plan;
    auto start = plan.at_start(true, {730, 570}, true);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, (Ids{730, 570}));
    EXPECT_EQ(start->log, "恢复上次挂机的 2 个游戏");
    EXPECT_FALSE(plan.waiting());
    EXPECT_FALSE(plan.steam_appeared());  // nothing started twice
}

TEST(ResumePlan, WaitsForTheClient) {
    ResumePlan plan;
    EXPECT_FALSE(plan.at_start(true, {730}, false));
    EXPECT_TRUE(plan.waiting());
    EXPECT_EQ(plan.waiting_log(), "等待 Steam 客户端启动后恢复挂机 1 个游戏");
    auto start = plan.steam_appeared();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, Ids{730});
    EXPECT_EQ(start->log, "Steam 客户端已启动，恢复挂机 1 个游戏");
    EXPECT_FALSE(plan.steam_appeared());
}

TEST(ResumePlan, NothingWhenOffOrEmpty) {
    for (bool running : {true, false}) {
        ResumePlan plan;
        EXPECT_FALSE(plan.at_start(false, {730}, running));
        EXPECT_FALSE(plan.at_start(true, {}, running));
        EXPECT_FALSE(plan.waiting());
        EXPECT_FALSE(plan.steam_appeared());
    }
}

TEST(ResumePlan, ClientGoneWhileIdlingThenBack) {
    ResumePlan plan;
    plan.steam_gone(false, {1, 2});
    EXPECT_FALSE(plan.waiting());
    plan.steam_gone(true, {1, 2});
    EXPECT_TRUE(plan.waiting());
    EXPECT_EQ(plan.steam_appeared()->appids, (Ids{1, 2}));
}

TEST(ResumePlan, AHandStartOrStopCancelsTheWait) {
    ResumePlan plan;
    EXPECT_FALSE(plan.at_start(true, {730}, false));
    plan.cancel();
    EXPECT_FALSE(plan.waiting());
    EXPECT_FALSE(plan.steam_appeared());
}

}  // namespace
}  // namespace tw
