// The tray's tooltip and the state of its idle items, against the page's
// status block and buttons; the tooltip moves on once a minute at most.
#include "tray_status.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000'000;
constexpr std::uint64_t kMinute = 60'000;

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
        {"idling, seconds left out",
         {true, 3, kStart, 3},
         kStart + (1 * 3600 + 23 * 60 + 59) * 1000 + 999,
         {"Tarn Wick · 挂机中 3 个游戏 · 1 小时 23 分钟", false, true}},
        {"idling past 99 hours",
         {true, 1, kStart, 1},
         kStart + 123ull * 3600 * 1000,
         {"Tarn Wick · 挂机中 1 个游戏 · 123 小时 0 分钟", false, true}},
        // A clock that stepped back, or a start time not yet known, shows
        // nothing idled yet, as the page does.
        {"clock behind the start",
         {true, 2, kStart, 2},
         kStart - 5000,
         {"Tarn Wick · 挂机中 2 个游戏 · 不到 1 分钟", false, true}},
        {"start time unknown",
         {true, 2, 0, 2},
         kStart,
         {"Tarn Wick · 挂机中 2 个游戏 · 不到 1 分钟", false, true}},
        // After a worker failed, the page still shows the stop button.
        {"idling flag without games",
         {true, 0, kStart, 0},
         kStart + 1000,
         {"Tarn Wick · 挂机中 0 个游戏 · 不到 1 分钟", false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tray_view(c.facts, c.now), c.expected) << c.what;
    }
}

TEST(TrayStatus, IdleTimeInWholeMinutes) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "不到 1 分钟"},
        {59'999, "不到 1 分钟"},
        {60'000, "1 分钟"},
        {3'599'999, "59 分钟"},
        {3'600'000, "1 小时 0 分钟"},
        {3'660'000, "1 小时 1 分钟"},
        {86'400'000, "24 小时 0 分钟"},
        {360'059'999, "100 小时 0 分钟"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(idle_time_text(ms), text) << ms;
}

// Walking the clock second by second over three hours of idling: the
// tooltip changes exactly at the times next_tray_change names, never in
// between, and so at most once a minute.
TEST(TrayStatus, TooltipChangesOnlyAtTheAnnouncedMinute) {
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{37'123}}) {
        const TrayFacts facts{true, 4, kStart + offset, 4};
        std::uint64_t now = kStart + offset;
        std::string shown = tray_view(facts, now).tooltip;
        auto due = next_tray_change(facts, now);
        ASSERT_TRUE(due.has_value());
        int changes = 0;
        std::uint64_t last_change = now;
        for (; now < kStart + 3 * 3600 * 1000; now += 1000) {
            const std::string tip = tray_view(facts, now).tooltip;
            if (tip == shown) {
                EXPECT_LT(now, *due) << "the tooltip was due to change at " << *due;
                continue;
            }
            EXPECT_EQ(now, *due) << "changed at an unannounced time";
            EXPECT_GE(now - last_change, kMinute);
            shown = tip;
            last_change = now;
            ++changes;
            due = next_tray_change(facts, now);
            ASSERT_TRUE(due.has_value());
        }
        EXPECT_GE(changes, 170) << "the tooltip must follow the minutes";
    }
}

TEST(TrayStatus, NoTimedChangeWithoutIdlingOrStart) {
    EXPECT_EQ(next_tray_change({false, 0, 0, 3}, kStart), std::nullopt);
    EXPECT_EQ(next_tray_change({true, 1, 0, 1}, kStart), std::nullopt);
    EXPECT_EQ(next_tray_change({true, 1, kStart, 1}, kStart - 5000), kStart + kMinute);
}

}  // namespace
}  // namespace tw
