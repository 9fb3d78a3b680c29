// The minutes idled toward a maximum: written once a minute while a game
// idles, when it stops and when the program ends, read with this run's
// unwritten part.
#include "idle_minutes.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw {
namespace {

constexpr std::uint64_t kSec = 1000;

TEST(IdleMinutes, WrittenOnceAMinuteAtAStopAndAtTheEnd) {
    test::TempDir dir;
    const auto file = dir / "settings.json";
    auto settings = std::make_shared<SettingsStore>(file, [](bool) -> Status { return Ok{}; });
    ASSERT_TRUE(settings->set_goal(10, 0, 90));
    ASSERT_TRUE(settings->set_goal(20, 5, 0));  // no maximum: nothing counted
    std::uint64_t now = 1'000'000;
    IdleMinutes minutes(settings, [&] { return now; });
    auto in_file = [&](std::uint32_t appid) {
        return load_settings_file(file).games.at(appid).idled_minutes;
    };

    minutes.idling_now({10, 20});
    now += 59 * kSec;
    EXPECT_FALSE(minutes.save_due());
    EXPECT_EQ(in_file(10), 0);
    now += kSec;
    EXPECT_TRUE(minutes.save_due());
    EXPECT_EQ(in_file(10), 1);
    EXPECT_FALSE(minutes.save_due());  // not again within the minute

    // Read with the part not written yet.
    now += 90 * kSec;
    EXPECT_EQ(minutes.goal_now(10)->idled_minutes, 2.5);
    EXPECT_EQ(in_file(10), 1);
    EXPECT_EQ(minutes.goal_now(20)->idled_minutes, 0);
    EXPECT_FALSE(minutes.goal_now(30));

    // The program ends: written now.
    minutes.save();
    EXPECT_EQ(in_file(10), 2.5);
    // The game stops: its time since then is written, and it counts no more.
    now += 30 * kSec;
    minutes.idling_now({20});
    EXPECT_EQ(in_file(10), 3);
    now += 10 * 60 * kSec;
    minutes.save();
    EXPECT_EQ(in_file(10), 3);
    EXPECT_EQ(minutes.goal_now(10)->idled_minutes, 3);
    EXPECT_EQ(in_file(20), 0);
}

}  // namespace
}  // namespace tw
