#include "time_limit.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr std::uint64_t kMin = 60'000;
constexpr std::uint64_t kT0 = 1'700'000'000'000ull;

TEST(DueLimitStops, Duration) {
    TimeLimits limits{90, 0};
    std::vector<IdledGame> games = {{730, kT0, 0}, {570, kT0 + 30 * kMin, 0}};
    EXPECT_TRUE(due_limit_stops(limits, kT0, games, {}, kT0 + 90 * kMin - 1).empty());
    // Every game stops when the session is over, also one that started later.
    std::vector<LimitStop> all = {{730, LimitReason::duration}, {570, LimitReason::duration}};
    EXPECT_EQ(due_limit_stops(limits, kT0, games, {}, kT0 + 90 * kMin), all);
    // No session start recorded, no limit set, or a clock that went back.
    EXPECT_TRUE(due_limit_stops(limits, std::nullopt, games, {}, kT0 + 1000 * kMin).empty());
    EXPECT_TRUE(due_limit_stops({0, 0}, kT0, games, {}, kT0 + 1000 * kMin).empty());
    EXPECT_TRUE(due_limit_stops(limits, kT0, games, {}, kT0 - 1000 * kMin).empty());
}

TEST(DueLimitStops, PlaytimeFromTheFileOrEstimated) {
    TimeLimits limits{0, 10};  // 600 minutes
    std::vector<IdledGame> games = {{1, kT0, 590}, {2, kT0, 0}, {3, kT0, 0}};
    PlaytimeMap file = {{2, {600, 0}}, {3, {599, 0}}};
    // Game 1: 590 at the start + 9 minutes idled is not enough yet; game 2's
    // file figure has reached the limit.
    EXPECT_EQ(due_limit_stops(limits, kT0, games, file, kT0 + 9 * kMin),
              (std::vector<LimitStop>{{2, LimitReason::playtime}}));
    // Ten minutes later game 1's estimate reaches 600 although the file
    // still says less.
    EXPECT_EQ(due_limit_stops(limits, kT0, games, file, kT0 + 10 * kMin),
              (std::vector<LimitStop>{{1, LimitReason::playtime}, {2, LimitReason::playtime}}));
}

TEST(DueLimitStops, DurationWinsWhenBothApply) {
    TimeLimits limits{60, 1};
    std::vector<IdledGame> games = {{7, kT0, 600}};
    EXPECT_EQ(due_limit_stops(limits, kT0, games, {}, kT0 + 60 * kMin),
              (std::vector<LimitStop>{{7, LimitReason::duration}}));
    EXPECT_EQ(due_limit_stops(limits, kT0, games, {}, kT0 + 59 * kMin),
              (std::vector<LimitStop>{{7, LimitReason::playtime}}));
}

TEST(LimitMessages, SayWhy) {
    EXPECT_EQ(past_playtime_limit_message({730, 570}, {0, 100}),
              "游戏时长已达 100 小时，不开始挂机 AppID 730, 570");
    EXPECT_EQ(limit_stop_message({730, LimitReason::duration}, {90, 0}),
              "已挂机 1 小时 30 分钟（设定时长），停止挂机 AppID 730");
    EXPECT_EQ(limit_stop_message({730, LimitReason::playtime}, {0, 100}),
              "AppID 730 游戏时长已达 100 小时，停止挂机");
    EXPECT_EQ(duration_text(45), "45 分钟");
    EXPECT_EQ(duration_text(120), "2 小时");
}

}  // namespace
}  // namespace tw
