/*
 * Drives the policy that decides which games may start, when idling ones must stop and what is
 * resumed after a restart. A start passes through before_start, then session_started, then
 * idling_now with the games that really idle; due_stops then compares time and play time with the
 * limits in the settings. The list for a resume lives in the settings file, so it passes from one
 * policy to the next. Play time comes from reads that fill a shared cache. The fixture supplies
 * both clocks and the reads, so no test has to wait for real time.
 */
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
    // Each call makes a new store on the same file, so a second call shows what was really written
    // and not what the first store holds in memory.
    SettingsHandle store() {
        return std::make_shared<SettingsStore>(dir_ / "settings.json",
                                               [](bool) -> Status { return Ok{}; });
    }
    // The callbacks read the fixture's members at the time of the call, so a test can move a clock
    // or change files_ after the policy is made. The settings may be null, which leaves the policy
    // without limits or a resume list.
    IdlePolicy make(SettingsHandle settings) {
        return IdlePolicy(
            std::move(settings), cache_, [this] { return now_; },
            [this](const fs::path&, std::optional<std::uint32_t> account) {
                account_ = account;
                if (!reads_.empty()) {
                    // Prepared reads are used up one per call; after the last, the reader gives
                    // files_ again.
                    PlaytimeRead next = reads_.front();
                    reads_.erase(reads_.begin());
                    return next;
                }
                return PlaytimeRead{PlaytimeRead::Outcome::read, files_, {}};
            },
            [this] { return steady_; });
    }
    // Time passes on both clocks.
    void pass(std::uint64_t ms) {
        // Moves both clocks by the same amount, as in normal running. Tests of sleep or clock
        // jumps change now_ and steady_ apart instead.
        now_ += ms;
        steady_ += ms;
    }
    test::TempDir dir_;
    std::shared_ptr<PlaytimeCache> cache_ = std::make_shared<PlaytimeCache>();
    std::uint64_t now_ = 1'700'000'000'000ull;  // wall clock
    std::uint64_t steady_ = 5'000'000;          // since boot, asleep not counted
    PlaytimeMap files_ = {{730, {600, 1}}, {570, {30, 2}}};
    // Reads to give before files_, in order.
    std::vector<PlaytimeRead> reads_;
    std::optional<std::uint32_t> account_;
};

TEST_F(Policy, FillsPlaytimeAndRemembersWhenItWasRead) {
    auto policy = make(nullptr);
    std::vector<GameInfo> games = {{730, "A", "", 0, true}, {1, "B", "", 9, true}};
    policy.fill_playtime("/steam", games);
    EXPECT_EQ(games[0].playtimeForever, 600u);
    // Game 1 came in with 9 minutes but has no entry in the files, so its figure is replaced by 0
    // and not kept.
    EXPECT_EQ(games[1].playtimeForever, 0u);
    EXPECT_EQ(cache_->read_at(), now_);
    EXPECT_EQ(cache_->playtime(), files_);
}

// A read is due only when a game idles and a full minute has passed since the last read. After the
// second fill, 59,999 ms is too early and 60,000 ms is enough.
TEST_F(Policy, ReadsPlaytimeAgainOnceAMinuteWhileIdling) {
    auto policy = make(nullptr);
    std::vector<GameInfo> games;
    policy.fill_playtime("/steam", games);
    pass(2 * kMin);
    EXPECT_FALSE(policy.playtime_due());  // nothing idles
    policy.idling_now({730});
    EXPECT_TRUE(policy.playtime_due());
    policy.fill_playtime("/steam", games);
    pass(kMin - 1);
    EXPECT_FALSE(policy.playtime_due());
    pass(1);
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
    // Fill the figures before idling_now: 730 then starts from 600 minutes, and the limit of 660
    // is reached after 60 minutes of idling.
    policy.fill_playtime("/steam", games);
    policy.session_started();
    policy.idling_now({730, 570});
    pass(59 * kMin);
    EXPECT_TRUE(policy.due_stops().appids.empty());
    pass(kMin);  // 600 + 60 minutes for 730; 570 is far below
    auto stops = policy.due_stops();
    EXPECT_EQ(stops.appids, Ids{730});
    EXPECT_EQ(stops.log, std::vector<std::string>{"AppID 730 游戏时长已达 11 小时，停止挂机"});
    // A game that idles on keeps its own start time when the list changes.
    policy.idling_now({570, 440});
    pass(kMin);
    // 730 is past the limit but no longer in the list, so it is not reported again. 570 stands at
    // 30 + 61 = 91 minutes.
    EXPECT_TRUE(policy.due_stops().appids.empty());
}

TEST_F(Policy, DurationLimitTakesEffectAtOnceWhenSet) {
    auto settings = store();
    auto policy = make(settings);
    policy.session_started();
    policy.idling_now({730, 570});
    pass(45 * kMin);
    EXPECT_TRUE(policy.due_stops().appids.empty());
    // The limit is set after 45 minutes have already passed. It is measured from the start of the
    // session, not from the change, so the next due_stops reports both games.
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
    // The new policy shares only the file with the first one, so the list must have been written
    // by remember before the first store went away.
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
    // False means the client is not running: nothing starts yet, but the list stays pending until
    // steam_appeared hands it out.
    EXPECT_FALSE(policy.at_start(false));
    EXPECT_EQ(policy.waiting_log(), "等待 Steam 客户端启动后恢复挂机 1 个游戏");
    auto start = policy.steam_appeared();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->appids, Ids{730});

    auto again = make(settings);
    EXPECT_FALSE(again.at_start(false));
    ASSERT_TRUE(settings->apply_page_change({{"resume", false}}));
    // The setting is looked up when the client appears, so turning resume off during the wait
    // cancels it.
    EXPECT_FALSE(again.steam_appeared());
}

TEST_F(Policy, ClientGoneKeepsTheListAStopForgetsIt) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}}));
    auto policy = make(settings);
    policy.idling_now({730});
    policy.remember({730});
    // A vanished client is not a user's stop. The saved list must survive it so that the same
    // games come back, whereas stopped() below empties it.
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
    // With resume off this start returns nothing and also clears the saved list. The new store on
    // the next line proves that the file itself was cleared.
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
    // The start by hand in between has replaced the pending resume, so the client's arrival must
    // not add 730 to what the user chose.
    EXPECT_FALSE(policy.steam_appeared());
}

// The three tables go by the same index. A failure gives its message once: torn at read 1 is
// silent at read 2. A successful read resets this, so invalid_utf8 at read 4 is told again at read
// 6. Failed and unchanged reads keep the old minutes, while the outcome none empties the cache and
// the figure drops to 0.
TEST_F(Policy, AFailedReadKeepsTheFiguresAndSaysWhyOncePerReason) {
    using O = PlaytimeRead::Outcome;
    auto policy = make(nullptr);
    std::vector<GameInfo> games = {{730, "A", "", 0, true}};
    const PlaytimeMap newer = {{730, {700, 1}}};
    reads_ = {{O::read, files_, {}},
              {O::failed, {}, PlaytimeFailure::torn},
              {O::failed, {}, PlaytimeFailure::torn},
              {O::unchanged, {}, {}},
              {O::failed, {}, PlaytimeFailure::invalid_utf8},
              {O::read, newer, {}},
              {O::failed, {}, PlaytimeFailure::invalid_utf8},
              {O::none, {}, {}}};
    const std::optional<std::string> torn = playtime_failure_message(PlaytimeFailure::torn),
                                     utf8 = playtime_failure_message(PlaytimeFailure::invalid_utf8);
    const std::optional<std::string> lines[] = {
        std::nullopt, torn, std::nullopt, std::nullopt, utf8, std::nullopt, utf8, std::nullopt};
    const std::uint32_t minutes[] = {600, 600, 600, 600, 600, 700, 700, 0};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(policy.fill_playtime("/steam", games, 77), lines[i]) << "read " << i;
        EXPECT_EQ(games[0].playtimeForever, minutes[i]) << "read " << i;
        EXPECT_EQ(cache_->playtime().count(730), minutes[i] != 0 ? 1u : 0u) << "read " << i;
    }
    EXPECT_EQ(account_, 77u);
}

// The limits against the steady clock, while the wall clock jumps or the
// computer sleeps (the steady clock stands still then).
TEST_F(Policy, LimitsGoByTheSteadyClock) {
    struct Step {
        const char* what;
        // Signed, because the wall clock may be set back; the steady clock never goes back, so its
        // step is unsigned.
        std::int64_t wall_ms;
        std::uint64_t steady_ms;
        Ids stopped;  // by the 60-minute duration limit after this step
    };
    constexpr std::int64_t kHour = 60 * 60'000;
    // Only the steady steps add up to the limit: 30 + 29 + 1 = 60 minutes. The wall clock ends 13
    // hours behind its start, so a limit measured by it would stop too early at the first jump.
    const Step steps[] = {
        {"NTP step forward 8 h", 8 * kHour, 0, {}},
        {"idled 30 min", 30 * 60'000, 30 * kMin, {}},
        {"dual-boot clock back to local time", -8 * kHour, 0, {}},
        {"asleep 10 h", 10 * kHour, 0, {}},
        {"idled 29 min", 29 * 60'000, 29 * kMin, {}},
        {"NTP step back 1 day", -24 * kHour, 0, {}},
        {"idled 1 min more", 60'000, kMin, {730, 570}},
    };
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"stopAfterMinutes", 60}}));
    auto policy = make(settings);
    policy.session_started();
    policy.idling_now({730, 570});
    for (const auto& step : steps) {
        now_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(now_) + step.wall_ms);
        steady_ += step.steady_ms;
        EXPECT_EQ(policy.due_stops().appids, step.stopped) << step.what;
        // The elapsed time shown is the steady one.
        const std::uint64_t elapsed = steady_ - 5'000'000;
        // The start time is worked out backwards from the present wall clock, so it moves with
        // each jump, and the wall clock minus this value stays the true idling time.
        EXPECT_EQ(policy.session_started_at(), now_ - elapsed) << step.what;
    }
}

TEST_F(Policy, PlaytimeLimitIgnoresWallClockAndSleep) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"stopAtHours", 11}}));  // 660 minutes
    auto policy = make(settings);
    std::vector<GameInfo> games;
    policy.fill_playtime("/steam", games);
    policy.session_started();
    policy.idling_now({730});   // at 600
    // Measured by the wall clock, 20 hours would give 600 + 1200 minutes, far past 660. Only the
    // 60 steady minutes added below may bring the stop.
    now_ += 20ull * 60 * kMin;  // asleep, or the clock set forward
    EXPECT_TRUE(policy.due_stops().appids.empty());
    steady_ += 60 * kMin;
    EXPECT_EQ(policy.due_stops().appids, Ids{730});
}

// The session keeps its first start through the client's absence, and the gap counts too: 40
// minutes idling, 10 gone and 9 idling make 59, and one more reaches 60.
TEST_F(Policy, AResumeAfterAClientRestartKeepsCountingFromTheUsersStart) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"resume", true}, {"stopAfterMinutes", 60}}));
    auto policy = make(settings);
    ASSERT_TRUE(policy.before_start({730}).appids == Ids{730});
    policy.session_started();
    policy.idling_now({730});
    pass(40 * kMin);
    policy.steam_gone({730});
    pass(10 * kMin);
    auto start = policy.steam_appeared();
    ASSERT_TRUE(start);
    // The last argument marks a resume, here and in session_started(true). Without it the start
    // would count as the user's own and the 60 minutes would begin again.
    EXPECT_EQ(policy.before_start(start->appids, {}, true).appids, Ids{730});
    policy.session_started(true);
    policy.idling_now({730});
    pass(9 * kMin);
    EXPECT_TRUE(policy.due_stops().appids.empty());
    pass(kMin);  // 60 minutes since the user's start
    EXPECT_EQ(policy.due_stops().appids, Ids{730});

    // Gone again once the time is up: the resume starts nothing.
    policy.steam_gone({730});
    start = policy.steam_appeared();
    ASSERT_TRUE(start);
    // steam_appeared still hands out the list after the limit is reached; before_start is what
    // holds it back and gives the reason to log.
    auto plan = policy.before_start(start->appids, {}, true);
    EXPECT_TRUE(plan.appids.empty());
    EXPECT_EQ(plan.past_limit_log, "已挂机 1 小时（设定时长），不再恢复挂机");
    // The user's own start begins a new session.
    EXPECT_EQ(policy.before_start({730}).appids, Ids{730});
    // Without the resume flag the session begins now, so no time has passed toward the 60 minutes
    // and due_stops is empty.
    policy.session_started();
    policy.idling_now({730});
    EXPECT_TRUE(policy.due_stops().appids.empty());
}

TEST_F(Policy, GamesPastThePlaytimeLimitAreNotStarted) {
    auto settings = store();
    ASSERT_TRUE(settings->apply_page_change({{"stopAtHours", 10}}));  // 600 minutes
    auto policy = make(settings);
    files_ = {{730, {600, 1}}, {570, {599, 1}}, {440, {601, 1}}};
    std::vector<GameInfo> games;
    policy.fill_playtime("/steam", games);
    // The limit is inclusive: 600 and 601 minutes are held back and 599 may start. 730 is asked
    // for twice but reported once, and 10, which has no figure, may start.
    auto plan = policy.before_start({730, 570, 440, 730, 10});
    EXPECT_EQ(plan.appids, (Ids{570, 10}));
    EXPECT_EQ(plan.past_limit, (Ids{730, 440}));
    EXPECT_EQ(plan.past_limit_log, "游戏时长已达 10 小时，不开始挂机 AppID 730, 440");

    // 570 idles into the limit and is stopped; Steam's file still says 599:
    // a new start leaves it out all the same.
    policy.session_started();
    policy.idling_now({570});
    pass(kMin);
    EXPECT_EQ(policy.due_stops().appids, Ids{570});
    policy.idling_now({});
    // The policy must remember the minute it counted itself, 599 + 1 = 600, even after 570 has
    // left the idling list. Going by the cached read of 599 alone, the game would start again at
    // once.
    plan = policy.before_start({570});
    EXPECT_TRUE(plan.appids.empty());
    EXPECT_EQ(plan.past_limit, Ids{570});

    // Without the limit everything starts.
    ASSERT_TRUE(settings->apply_page_change({{"stopAtHours", 0}}));
    EXPECT_EQ(policy.before_start({730, 570}).appids, (Ids{730, 570}));
}

}  // namespace
}  // namespace tw
