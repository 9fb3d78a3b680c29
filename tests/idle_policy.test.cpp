#include "idle_policy.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::uint32_t>;
constexpr std::uint64_t kMin = 60'000;

// A policy with a hand-moved clock, play time from a map instead of Steam's
// files, and settings in a throw-away file.
class Policy : public ::testing::Test {
  protected:
    SettingsHandle store() {
        return std::make_shared<SettingsStore>(dir_ / "settings.json",
                                               [](bool) -> Status { return Ok{}; });
    }
    IdlePolicy make(SettingsHandle settings) {
        return IdlePolicy(
            std::move(settings), cache_, [this] { return now_; },
            [this](const fs::path&) { return files_; });
    }
    test::TempDir dir_;
    std::shared_ptr<PlaytimeCache> cache_ = std::make_shared<PlaytimeCache>();
    std::uint64_t now_ = 1'700'000'000'000ull;
    PlaytimeMap files_ = {{730, {600, 1}}, {570, {30, 2}}};
};

TEST_F(Policy, FillsPlaytimeAndRemembersWhenItWasRead) {
    auto policy = make(nullptr);
    std::vector<GameInfo> games = {{730, "A", "", 0, true}, {1, "B", "", 9, true}};
    policy.fill_playtime("/steam", games);
    EXPECT_EQ(games[0].playtimeForever, 600u);
    EXPECT_EQ(games[1].playtimeForever, 0u);
    EXPECT_EQ(cache_->read_at(), now_);
    EXPECT_EQ(cache_->playtime(), files_);
}

TEST_F(Policy, ReadsPlaytimeAgainOnceAMinuteWhileIdling) {
    auto policy = make(nullptr);
    std::vector<GameInfo> games;
    policy.fill_playtime("/steam", games);
    now_ += 2 * kMin;
    EXPECT_FALSE(policy.playtime_due());  // nothing idles
    policy.idling_now({730});
    EXPECT_TRUE(policy.playtime_due());
    policy.fill_playtime("/steam", games);
    now_ += kMin - 1;
    EXPECT_FALSE(policy.playtime_due());
    now_ += 1;
    EXPECT_TRUE(policy.playtime_due());
}

TEST_F(Policy, CapsAStartAt32) {
    auto policy = make(nullptr);
    Ids many;
    for (std::uint32_t i = 1; i <= 35; ++i) many.push_back(i);
    auto capped = policy.before_start(many);
    EXPECT_EQ(capped.appids.size(), 32u);
    EXPECT_EQ(capped.left_out, 3u);
}

TEST_F(Policy, PlaytimeLimitCountsFromTheFigureAtTheStart) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"stopAtHours", 11}}));  // 660 minutes
    auto policy = make(settings);
    std::vector<GameInfo> games;
    policy.fill_playtime("/steam", games);
    policy.session_started();
    policy.idling_now({730, 570});
    now_ += 59 * kMin;
    EXPECT_TRUE(policy.due_stops().appids.empty());
    now_ += kMin;  // 600 + 60 minutes for 730; 570 is far below
    auto stops = policy.due_stops();
    EXPECT_EQ(stops.appids, Ids{730});
    EXPECT_EQ(stops.log, std::vector<std::string>{"AppID 730 游戏时长已达 11 小时，停止挂机"});
    // A game that idles on keeps its own start time when the list changes.
    policy.idling_now({570, 440});
    now_ += kMin;
    EXPECT_TRUE(policy.due_stops().appids.empty());
}

TEST_F(Policy, DurationLimitTakesEffectAtOnceWhenSet) {
    auto settings = store();
    auto policy = make(settings);
    policy.session_started();
    policy.idling_now({730, 570});
    now_ += 45 * kMin;
    EXPECT_TRUE(policy.due_stops().appids.empty());
    ASSERT_TRUE(settings->apply_page_change({{"stopAfterMinutes", 45}}));
    auto stops = policy.due_stops();
    EXPECT_EQ(stops.appids, (Ids{730, 570}));
    EXPECT_EQ(stops.log[0], "已挂机 45 分钟（设定时长），停止挂机 AppID 730");
}

TEST_F(Policy, ResumesAfterARestart) {
    {
        auto settings = store();
        ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
        auto before = make(settings);
        before.idling_now({730, 570});
        before.remember({730, 570});
    }  // the program ends while idling
    auto policy = make(store());
    auto start = policy.at_start(true);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, (Ids{730, 570}));
}

TEST_F(Policy, ResumeWaitsForTheClientUnlessTurnedOff) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
    settings->set_resume_appids({730});
    auto policy = make(settings);
    EXPECT_FALSE(policy.at_start(false));
    EXPECT_EQ(policy.waiting_log(), "等待 Steam 客户端启动后恢复挂机 1 个游戏");
    auto start = policy.steam_appeared();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, Ids{730});

    auto again = make(settings);
    EXPECT_FALSE(again.at_start(false));
    ASSERT_TRUE(settings->apply_page_change({{"resume", false}}));
    EXPECT_FALSE(again.steam_appeared());
}

TEST_F(Policy, ClientGoneKeepsTheListAStopForgetsIt) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
    auto policy = make(settings);
    policy.idling_now({730});
    policy.remember({730});
    policy.steam_gone({730});
    EXPECT_EQ(settings->get().resume_appids, Ids{730});
    EXPECT_EQ(policy.steam_appeared()->appids, Ids{730});

    policy.idling_now({730});
    policy.stopped();
    EXPECT_TRUE(settings->get().resume_appids.empty());
    EXPECT_FALSE(make(settings).at_start(true));
}

TEST_F(Policy, AStartThatResumesNothingForgetsTheList) {
    // The list is what idled when the program last ended. A run that starts
    // with resume off idles nothing at first: turned on later, resume must
    // not bring back what an earlier run idled.
    auto settings = store();
    settings->set_resume_appids({730, 570});
    EXPECT_FALSE(make(settings).at_start(true));
    EXPECT_TRUE(store()->get().resume_appids.empty());
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
    EXPECT_FALSE(make(settings).at_start(true));

    // Waiting for the client keeps it: a restart meanwhile still resumes.
    settings->set_resume_appids({730});
    EXPECT_FALSE(make(settings).at_start(false));
    EXPECT_EQ(store()->get().resume_appids, Ids{730});
    EXPECT_EQ(make(settings).at_start(true)->appids, Ids{730});
}

TEST_F(Policy, AHandStartDropsAWaitingResume) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
    settings->set_resume_appids({730});
    auto policy = make(settings);
    EXPECT_FALSE(policy.at_start(false));
    (void)policy.before_start({570});
    EXPECT_FALSE(policy.steam_appeared());
}

}  // namespace
}  // namespace tw
