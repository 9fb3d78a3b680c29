// The tray's tooltip and the state of its idle items, against the page's
// status block and buttons.
#include "tray_status.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000'000;

TEST(TrayStatus, TooltipAndItemsFollowTheStatus) {
    struct Case {
        const char* what;
        TrayFacts facts;
        std::uint64_t now;
        TrayView expected;
    };
    const Case cases[] = {
        {"nothing selected", {false, 0, 0, 0}, kStart, {"Tarn Wick · 未开始", false, false}},
        {"a selection to start", {false, 0, 0, 2}, kStart, {"Tarn Wick · 未开始", true, false}},
        {"idling",
         {true, 3, kStart, 3},
         kStart + (1 * 3600 + 23 * 60 + 45) * 1000 + 999,
         {"Tarn Wick · 挂机中 3 个游戏 01:23:45", false, true}},
        {"idling past 99 hours",
         {true, 1, kStart, 1},
         kStart + 123ull * 3600 * 1000,
         {"Tarn Wick · 挂机中 1 个游戏 123:00:00", false, true}},
        // A clock that stepped back, or a start time not yet known, shows
        // zero as the page does.
        {"clock behind the start",
         {true, 2, kStart, 2},
         kStart - 5000,
         {"Tarn Wick · 挂机中 2 个游戏 00:00:00", false, true}},
        {"start time unknown",
         {true, 2, 0, 2},
         kStart,
         {"Tarn Wick · 挂机中 2 个游戏 00:00:00", false, true}},
        // After a worker failed, the page still shows the stop button.
        {"idling flag without games",
         {true, 0, kStart, 0},
         kStart + 1000,
         {"Tarn Wick · 挂机中 0 个游戏 00:00:01", false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tray_view(c.facts, c.now), c.expected) << c.what;
    }
}

TEST(TrayStatus, ElapsedTextMatchesThePage) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00:00:00"},          {999, "00:00:00"},          {59'999, "00:00:59"},
        {60'000, "00:01:00"},     {3'599'999, "00:59:59"},    {3'600'000, "01:00:00"},
        {86'400'000, "24:00:00"}, {360'000'000, "100:00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(elapsed_text(ms), text) << ms;
}

}  // namespace
}  // namespace tw
