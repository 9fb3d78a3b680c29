// The engine's features beyond idling, end to end: the 32-game cap, time
// limits against a hand-moved clock, play time from Steam's files, and
// resume at start and when the client appears. The real program idles
// through the stand-in library; a client that the test opens and closes
// plays Steam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client_switch.h"
#include "engine.h"
#include "fixture.h"
#include "idle_cap.h"
#include "state.h"
#include "steam_api.h"
#include "steam_library.h"
#include "steam_process.h"
#include "text.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;

constexpr std::uint64_t kMin = 60'000;

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

std::string localconfig(std::uint32_t minutes_of_10) {
    return "\"UserLocalConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" { \"apps\" {\n"
           "\"10\" { \"Playtime\" \"" +
           std::to_string(minutes_of_10) +
           "\" \"LastPlayed\" \"1700000000\" }\n"
           "\"20\" { \"Playtime\" \"5\" }\n} } } } }\n";
}

class EngineFeatures : public ::testing::Test {
  protected:
    void SetUp() override {
        steam_.install(10, "Ten");
        steam_.install(20, "Twenty");
        std::error_code ec;
        const fs::path lib = path_from_utf8(TW_FAKE_STEAM_API_PATH);
        fs::create_directories(steam_.root() / "steamapps" / "common" / "Game", ec);
        fs::copy_file(lib, steam_.root() / "steamapps" / "common" / "Game" / lib.filename(), ec);
        ASSERT_FALSE(ec) << ec.message();
        test::write_file(steam_.root() / "config" / "loginusers.vdf",
                         "\"users\" { \"76561197960266729\" { \"MostRecent\" \"1\" } }");
        write_playtime(120);
        folder_.emplace(path_to_utf8(steam_.root()));
        state_ = make_state(Config{});
        settings_ = std::make_shared<SettingsStore>(dir_ / "settings.json",
                                                    [](bool) -> Status { return Ok{}; });
    }

    void TearDown() override {
        if (thread_.joinable()) {
            tx_->send(StopIdle{});
            ASSERT_TRUE(eventually([&] { return logged_prefix("已停止全部挂机"); }));
            tx_.reset();
            thread_.join();
        }
        unset_env("TW_FAKE_STEAM_INIT");
    }

    void write_playtime(std::uint32_t minutes_of_10) {
        test::write_file(steam_.root() / "userdata" / "1001" / "config" / "localconfig.vdf",
                         localconfig(minutes_of_10));
    }

    void start_engine() {
        auto queue = std::make_shared<CommandQueue>();
        tx_.emplace(queue);
        EngineOptions options;
        options.worker_exe = path_from_utf8(TW_EXE_PATH);
        options.tick_period = 200ms;
        options.steam_client = client_.watch();
        options.resume_timings = timings_;
        options.settings = settings_;
        options.playtime = cache_;
        options.clock = [this] { return clock_.load(); };
        options.steady_clock = [this] { return clock_.load(); };
        options.local_time = [this] {
            const int at = local_.load();
            return LocalMinute{at / kDay, at % kDay};
        };
        options.idle_event = [this](const IdleEvent& e) {
            std::lock_guard lock(events_mutex_);
            events_.push_back(e);
        };
        thread_ = std::thread(engine_loop, state_, queue, options);
        ASSERT_TRUE(eventually([&] { return !logs().empty(); }));
    }

    std::vector<std::string> logs() {
        std::vector<std::string> out;
        for (const auto& e : snapshot(*state_).logs) out.push_back(e.message);
        return out;
    }
    bool logged(const std::string& line) {
        auto l = logs();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool logged_prefix(const std::string& prefix) {
        for (const auto& l : logs())
            if (l.starts_with(prefix)) return true;
        return false;
    }
    // The idle events told so far: kind, reason and the games' names.
    std::vector<std::tuple<IdleEvent::Kind, LimitReason, std::vector<std::string>>> events() {
        std::lock_guard lock(events_mutex_);
        std::vector<std::tuple<IdleEvent::Kind, LimitReason, std::vector<std::string>>> out;
        for (const auto& e : events_) {
            std::vector<std::string> names;
            for (const auto& g : e.games) names.push_back(g.name);
            out.emplace_back(e.kind, e.reason, names);
        }
        return out;
    }
    // Lets the engine take a few watch steps.
    void ticks(int n = 3) {
        const int looks = client_.looks();
        ASSERT_TRUE(eventually([&] { return client_.looks() >= looks + n; }));
    }

    std::vector<std::uint32_t> idle_ids() {
        std::vector<std::uint32_t> ids;
        for (const auto& g : snapshot(*state_).idleApps) ids.push_back(g.appid);
        return ids;
    }

    test::SteamFixtureLock lock_;
    test::ClientSwitch client_;
    ResumeTimings timings_;
    test::TempDir dir_;
    test::SteamLibrary steam_{dir_.path() / "Steam"};
    std::optional<test::SteamFolderFixture> folder_;
    StateHandle state_;
    SettingsHandle settings_;
    std::shared_ptr<PlaytimeCache> cache_ = std::make_shared<PlaytimeCache>();
    std::atomic<std::uint64_t> clock_{1'700'000'000'000ull};
    // The local time as minutes after Monday 00:00.
    static constexpr int kDay = 24 * 60;
    std::atomic<int> local_{0};
    std::optional<CommandSender> tx_;
    std::thread thread_;
    std::mutex events_mutex_;
    std::vector<IdleEvent> events_;
};

TEST_F(EngineFeatures, StartsAtMost32Games) {
    client_.open();
    start_engine();
    std::vector<std::uint32_t> many;
    for (std::uint32_t id = 1000; id < 1034; ++id) many.push_back(id);
    tx_->send(StartIdle{many});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 1031"); }, 60s));
    EXPECT_TRUE(logged(idle_cap_message(2)));
    EXPECT_FALSE(logged("已开始挂机 AppID 1032"));
    EXPECT_EQ(idle_ids().size(), 32u);
    EXPECT_EQ(snapshot(*state_).idleError, idle_cap_message(2));
}

TEST_F(EngineFeatures, PlaytimeIsReadWithTheLibraryAndAgainEveryMinuteWhileIdling) {
    client_.open();
    start_engine();
    auto games = snapshot(*state_).games;
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].playtimeForever, 120u);  // Ten
    EXPECT_EQ(games[1].playtimeForever, 5u);
    EXPECT_EQ(cache_->read_at(), clock_.load());

    tx_->send(StartIdle{{10}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    write_playtime(180);
    std::this_thread::sleep_for(500ms);  // ticks within the minute read nothing
    EXPECT_EQ(snapshot(*state_).games[0].playtimeForever, 120u);
    clock_ += kMin;
    ASSERT_TRUE(eventually([&] { return snapshot(*state_).games[0].playtimeForever == 180; }));
    EXPECT_EQ(snapshot(*state_).idleApps.at(0).playtimeForever, 180u);
    EXPECT_EQ(cache_->read_at(), clock_.load());
}

// The client's logged-in account decides whose play time shows, not the
// account marked most recent in loginusers.vdf (1001 here).
TEST_F(EngineFeatures, PlaytimeOfTheAccountLoggedInToTheClient) {
    test::write_file(steam_.root() / "userdata" / "2002" / "config" / "localconfig.vdf",
                     localconfig(300));
    client_.open(true, 2002);
    start_engine();
    ASSERT_EQ(snapshot(*state_).games.size(), 2u);
    EXPECT_EQ(snapshot(*state_).games[0].playtimeForever, 300u);  // Ten
}

TEST_F(EngineFeatures, DurationLimitStopsEveryGameWithItsReason) {
    ASSERT_TRUE(settings_->apply_page_change({{"stopAfterMinutes", 30}}));
    client_.open();
    start_engine();
    tx_->send(StartIdle{{10, 20}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 20"); }));
    clock_ += 29 * kMin;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(snapshot(*state_).idling);
    clock_ += kMin;
    ASSERT_TRUE(eventually([&] { return !snapshot(*state_).idling; }));
    EXPECT_TRUE(logged("已挂机 30 分钟（设定时长），停止挂机 AppID 10"));
    EXPECT_TRUE(logged("已挂机 30 分钟（设定时长），停止挂机 AppID 20"));
    EXPECT_TRUE(idle_ids().empty());
    EXPECT_TRUE(settings_->get().resume_appids.empty());  // not resumed after a restart
    // One event for the whole stop, naming both games.
    using E = std::tuple<IdleEvent::Kind, LimitReason, std::vector<std::string>>;
    // Told right after the status changed.
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_EQ(events(), std::vector<E>{E(IdleEvent::Kind::time_limit, LimitReason::duration,
                                         {"Ten", "Twenty"})});
}

TEST_F(EngineFeatures, PlaytimeLimitStopsOnlyTheGameThatReachedIt) {
    ASSERT_TRUE(settings_->apply_page_change({{"stopAtHours", 3}}));  // Ten has 120 minutes
    client_.open();
    start_engine();
    tx_->send(StartIdle{{10, 20}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 20"); }));
    clock_ += 60 * kMin;
    ASSERT_TRUE(eventually([&] { return logged("AppID 10 游戏时长已达 3 小时，停止挂机"); }));
    ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{20}; }));
    EXPECT_TRUE(snapshot(*state_).idling);
    EXPECT_EQ(settings_->get().resume_appids, std::vector<std::uint32_t>{20});
    using E = std::tuple<IdleEvent::Kind, LimitReason, std::vector<std::string>>;
    // Told right after the status changed.
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_EQ(events(),
              std::vector<E>{E(IdleEvent::Kind::time_limit, LimitReason::playtime, {"Ten"})});
}

TEST_F(EngineFeatures, ResumesAtStart) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({20, 10});
    client_.open();
    start_engine();
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    EXPECT_TRUE(logged("恢复上次挂机的 2 个游戏"));
    EXPECT_EQ(idle_ids(), (std::vector<std::uint32_t>{20, 10}));
}

TEST_F(EngineFeatures, ResumesWhenTheClientAppears) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({10});
    start_engine();
    ASSERT_TRUE(eventually([&] { return logged("等待 Steam 客户端启动后恢复挂机 1 个游戏"); }));
    EXPECT_TRUE(idle_ids().empty());
    client_.open();
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    auto l = logs();
    auto at = [&](const std::string& line) {
        return std::find(l.begin(), l.end(), line) - l.begin();
    };
    EXPECT_LT(at("检测到 Steam 客户端已启动"), at("Steam 客户端已启动，恢复挂机 1 个游戏"));
    EXPECT_LT(at("Steam 客户端已启动，恢复挂机 1 个游戏"), at("已开始挂机 AppID 10"));
}

// The client runs but its user has not logged in yet: the resume waits,
// says so once, and starts as soon as the log-in shows.
TEST_F(EngineFeatures, ResumeWaitsForTheClientToLogIn) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({10});
    client_.open(false);
    start_engine();
    const std::string waiting = "Steam 客户端尚未登录，等待登录后恢复挂机 1 个游戏（最多 180 秒）";
    ASSERT_TRUE(eventually([&] { return logged(waiting); }));
    const int looks = client_.looks();
    ASSERT_TRUE(eventually([&] { return client_.looks() >= looks + 3; }));  // ticks go by
    EXPECT_TRUE(idle_ids().empty());
    EXPECT_FALSE(logged_prefix("已开始挂机"));
    EXPECT_EQ(settings_->get().resume_appids, std::vector<std::uint32_t>{10});

    client_.log_in(true);
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    EXPECT_EQ(idle_ids(), std::vector<std::uint32_t>{10});
    auto l = logs();
    EXPECT_EQ(std::count(l.begin(), l.end(), waiting), 1);
}

// Where the client's session record can't be read, nothing waits (as
// before); a client that never logs in is tried all the same once the wait
// is over.
TEST_F(EngineFeatures, ResumeWaitsForTheLogInAtMostTheLimit) {
    struct Case {
        const char* name;
        std::optional<bool> logged_in;
        bool waits;
    };
    for (const Case& c :
         {Case{"record unreadable", std::nullopt, false}, Case{"never logs in", false, true}}) {
        SCOPED_TRACE(c.name);
        state_ = make_state(Config{});
        ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
        settings_->set_resume_appids({10});
        timings_.login_wait = 1500ms;
        client_.open(c.logged_in);
        const auto begun = std::chrono::steady_clock::now();
        start_engine();
        ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }, 10s));
        const auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_EQ(logged_prefix("Steam 客户端尚未登录"), c.waits);
        if (c.waits) {
            EXPECT_GE(took, 1500ms);
        } else {
            EXPECT_LT(took, 1500ms);
        }
        TearDown();
    }
}

// A resumed game whose worker fails to initialise (the client is not ready
// yet) is started again; the remembered list stays as it was.
TEST_F(EngineFeatures, AResumedWorkerThatFailsEarlyIsStartedAgain) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({10, 20});
    timings_.retry_after = {300ms, 300ms, 300ms};
    client_.open();
    set_env("TW_FAKE_STEAM_INIT", "fail");
    start_engine();
    const std::string why = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）";
    ASSERT_TRUE(eventually([&] {
        return logged("AppID 10 初始化失败，1 秒后重试（第 1 次）: " + why) &&
               logged("AppID 20 初始化失败，1 秒后重试（第 1 次）: " + why);
    }));
    EXPECT_EQ(settings_->get().resume_appids, (std::vector<std::uint32_t>{10, 20}));
    EXPECT_FALSE(snapshot(*state_).idleError.has_value()) << "not given up";
    unset_env("TW_FAKE_STEAM_INIT");
    ASSERT_TRUE(eventually([&] {
        return logged("重新开始挂机 AppID 10") && idle_ids() == std::vector<std::uint32_t>{10, 20};
    }));
    std::this_thread::sleep_for(600ms);  // the workers run on
    EXPECT_EQ(idle_ids(), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_TRUE(snapshot(*state_).idling);
    EXPECT_TRUE(events().empty()) << "nothing failed for good";
    EXPECT_EQ(settings_->get().resume_appids, (std::vector<std::uint32_t>{10, 20}));
}

TEST_F(EngineFeatures, AResumedWorkerIsGivenUpAfterTheLastRetryButStaysRemembered) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({10});
    timings_.retry_after = {100ms, 200ms, 300ms};
    client_.open();
    set_env("TW_FAKE_STEAM_INIT", "fail");
    start_engine();
    const std::string why = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）";
    const std::string given_up = "AppID 10 重试 3 次后仍无法初始化，放弃挂机: " + why;
    ASSERT_TRUE(eventually([&] { return logged(given_up); }, 15s));
    std::this_thread::sleep_for(600ms);  // and nothing more
    auto l = logs();
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& x) { return x.starts_with("重新开始挂机"); }),
              3);
    EXPECT_EQ(std::count(l.begin(), l.end(), given_up), 1);
    EXPECT_FALSE(logged_prefix("AppID 10 挂机进程已退出"));
    const auto s = snapshot(*state_);
    EXPECT_FALSE(s.idling);
    EXPECT_EQ(s.idleError, "10: " + why);
    using E = std::tuple<IdleEvent::Kind, LimitReason, std::vector<std::string>>;
    EXPECT_EQ(events(),
              std::vector<E>{E(IdleEvent::Kind::worker_failed, LimitReason::duration, {"Ten"})});
    EXPECT_EQ(settings_->get().resume_appids, std::vector<std::uint32_t>{10});

    // The user's own start is not retried, and keeps its list too; only
    // the user's stop forgets it.
    tx_->send(StartIdle{{20}});
    ASSERT_TRUE(eventually([&] { return logged("AppID 20 挂机进程已退出: " + why); }));
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(logged("重新开始挂机 AppID 20"));
    EXPECT_EQ(settings_->get().resume_appids, std::vector<std::uint32_t>{20});
    tx_->send(StopIdle{});
    ASSERT_TRUE(eventually([&] { return settings_->get().resume_appids.empty(); }));
}

// The program started before the client: when the client appears, the
// library is read then, play time included, and the resumed games are
// listed with it.
TEST_F(EngineFeatures, TheLibraryIsReadWhenTheClientAppearsLate) {
    ASSERT_TRUE(settings_->apply_page_change({{"resume", true}}));
    settings_->set_resume_appids({10});
    start_engine();
    EXPECT_TRUE(snapshot(*state_).games.empty());
    client_.open();
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    const auto s = snapshot(*state_);
    ASSERT_EQ(s.games.size(), 2u);
    EXPECT_EQ(s.games[0].playtimeForever, 120u);
    ASSERT_EQ(s.idleApps.size(), 1u);
    EXPECT_EQ(s.idleApps[0].name, "Ten");
    EXPECT_EQ(s.idleApps[0].playtimeForever, 120u);
    auto l = logs();
    auto at = [&](const std::string& line) {
        return std::find(l.begin(), l.end(), line) - l.begin();
    };
    EXPECT_LT(at("检测到 Steam 客户端已启动"), at("读取到 2 个游戏"));
    EXPECT_LT(at("读取到 2 个游戏"), at("已开始挂机 AppID 10"));
}

// Play time is read with the library and when the client appears, but the
// minute's refresh waits for something to idle: not before any start, not
// after every worker has failed, not after a stop.
TEST_F(EngineFeatures, PlaytimeIsNotReadAgainWhileNothingIdles) {
    client_.open();
    start_engine();
    std::uint32_t minutes = 120;
    // Steam writes new figures and minutes go by: nothing reads them.
    auto quiet_minutes = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::uint64_t read_at = cache_->read_at();
        const std::uint32_t shown = snapshot(*state_).games[0].playtimeForever;
        write_playtime(++minutes);
        clock_ += 3 * kMin;
        const int looks = client_.looks();
        ASSERT_TRUE(eventually([&] { return client_.looks() >= looks + 3; }));
        EXPECT_EQ(cache_->read_at(), read_at);
        EXPECT_EQ(snapshot(*state_).games[0].playtimeForever, shown);
    };
    quiet_minutes("before any start");

    set_env("TW_FAKE_STEAM_INIT", "fail");
    tx_->send(StartIdle{{10}});
    ASSERT_TRUE(eventually([&] { return logged_prefix("AppID 10 挂机进程已退出"); }));
    unset_env("TW_FAKE_STEAM_INIT");
    quiet_minutes("after every worker failed");

    tx_->send(StartIdle{{10}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    tx_->send(StopIdle{});
    ASSERT_TRUE(eventually([&] { return logged_prefix("已停止全部挂机"); }));
    quiet_minutes("after a stop");

    // The client coming back reads them.
    client_.close();
    ASSERT_TRUE(eventually([&] { return !snapshot(*state_).steamRunning; }));
    client_.open();
    ASSERT_TRUE(eventually([&] { return snapshot(*state_).games[0].playtimeForever == minutes; }));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Ten has played 120 minutes. A goal met during the run stops Ten alone,
// with its goal in the run log and in an event for the notification.
TEST_F(EngineFeatures, AGoalReachedDuringARunStopsThatGameAlone) {
    struct Case {
        const char* name;
        double target_hours;
        std::uint32_t max_idle_minutes;
        std::uint64_t minutes_to_goal;
        const char* line;
    };
    for (const Case& c :
         {Case{"play-time target", 3, 0, 60, "Ten 游戏时长已达目标 3 小时，停止挂机"},
          Case{"maximum idle time", 0, 45, 45, "Ten 已挂机满目标 45 分钟，停止挂机"}}) {
        SCOPED_TRACE(c.name);
        state_ = make_state(Config{});
        events_.clear();
        ASSERT_TRUE(settings_->set_goal(10, c.target_hours, c.max_idle_minutes));
        client_.open();
        start_engine();
        tx_->send(StartIdle{{10, 20}});
        ASSERT_TRUE(eventually([&] { return idle_ids().size() == 2; }));
        clock_ += (c.minutes_to_goal - 1) * kMin;
        ticks();
        EXPECT_EQ(idle_ids(), (std::vector<std::uint32_t>{10, 20}));
        clock_ += kMin;
        ASSERT_TRUE(eventually([&] { return logged(c.line); }));
        ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{20}; }));
        EXPECT_TRUE(snapshot(*state_).idling);
        // Remembered right after the idle list is shown.
        EXPECT_TRUE(eventually(
            [&] { return settings_->get().resume_appids == std::vector<std::uint32_t>{20}; }));
        ASSERT_TRUE(eventually([&] { return !events().empty(); }));
        {
            std::lock_guard lock(events_mutex_);
            ASSERT_EQ(events_.size(), 1u);
            EXPECT_EQ(events_[0].kind, IdleEvent::Kind::goal_reached);
            ASSERT_EQ(events_[0].games.size(), 1u);
            EXPECT_EQ(events_[0].games[0].name, "Ten");
            EXPECT_EQ(events_[0].games[0].detail, c.line);
        }
        TearDown();
        ASSERT_TRUE(settings_->set_goal(10, 0, 0));
    }
}

// The page's start and a resumed start alike leave out a game whose goal is
// met already, and say so.
TEST_F(EngineFeatures, AGameWhoseGoalIsMetIsNotStarted) {
    ASSERT_TRUE(settings_->set_goal(10, 2, 0));  // Ten has 120 minutes
    const std::string line = "Ten 游戏时长已达目标 2 小时，不再启动";
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "the page's start");
        state_ = make_state(Config{});
        ASSERT_TRUE(settings_->apply_page_change({{"resume", resumed}}));
        settings_->set_resume_appids(resumed ? std::vector<std::uint32_t>{10, 20}
                                             : std::vector<std::uint32_t>{});
        client_.open();
        start_engine();
        if (!resumed) tx_->send(StartIdle{{10, 20}});
        ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{20}; }));
        EXPECT_TRUE(logged(line));
        EXPECT_FALSE(logged("已开始挂机 AppID 10"));
        EXPECT_EQ(snapshot(*state_).idleError, line);
        TearDown();
    }
}

// The minutes idled toward a maximum are written while the game idles and
// when it stops, and the next run goes on from there.
TEST_F(EngineFeatures, IdledMinutesCountAcrossRestarts) {
    ASSERT_TRUE(settings_->set_goal(10, 0, 90));
    auto idled_in_file = [&] {
        return load_settings_file(dir_ / "settings.json").games.at(10).idled_minutes;
    };
    client_.open();
    start_engine();
    tx_->send(StartIdle{{10}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    clock_ += 2 * kMin;
    ASSERT_TRUE(eventually([&] { return idled_in_file() == 2; }));
    clock_ += 28 * kMin;
    TearDown();  // the user's stop
    EXPECT_EQ(idled_in_file(), 30);

    // The next run: a new store reads the file.
    settings_ = std::make_shared<SettingsStore>(dir_ / "settings.json",
                                                [](bool) -> Status { return Ok{}; });
    state_ = make_state(Config{});
    start_engine();
    tx_->send(StartIdle{{10}});
    ASSERT_TRUE(eventually([&] { return logged("已开始挂机 AppID 10"); }));
    clock_ += 59 * kMin;
    ticks();
    EXPECT_EQ(idle_ids(), std::vector<std::uint32_t>{10});
    clock_ += kMin;
    ASSERT_TRUE(eventually([&] { return logged("Ten 已挂机满目标 90 分钟，停止挂机"); }));
    // Written right after the idle list is shown.
    EXPECT_TRUE(eventually([&] { return idled_in_file() == 90; }));
    EXPECT_TRUE(idle_ids().empty());
}

// "按计划挂机" with windows 18:00–19:00 on Monday and Tuesday: a window's
// start idles the saved selection, its end stops idling. A manual start
// outside a window idles on through the next window's start, to its end.
TEST_F(EngineFeatures, TheScheduleStartsAndStopsTheSavedSelection) {
    ASSERT_TRUE(settings_->apply_page_change(
        {{"scheduleEnabled", true},
         {"scheduleWindows", {{{"days", {1, 2}}, {"start", "18:00"}, {"end", "19:00"}}}}}));
    Config config;
    config.selected = {10};
    state_ = make_state(config);
    const int monday = 0;
    const int tuesday = kDay;
    local_ = monday + 17 * 60 + 59;
    client_.open();
    start_engine();
    ticks();
    EXPECT_TRUE(idle_ids().empty());

    local_ = monday + 18 * 60;
    ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{10}; }));
    EXPECT_TRUE(logged("计划挂机时段开始"));
    local_ = monday + 18 * 60 + 59;
    ticks();
    EXPECT_EQ(idle_ids(), std::vector<std::uint32_t>{10});
    local_ = monday + 19 * 60;
    ASSERT_TRUE(eventually([&] { return idle_ids().empty(); }));
    EXPECT_TRUE(logged("计划挂机时段结束，停止挂机"));
    EXPECT_TRUE(eventually([&] { return logged("已停止全部挂机（1 个游戏）"); }));

    // The user's own start outside a window.
    local_ = monday + 20 * 60;
    tx_->send(StartIdle{{20}});
    ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{20}; }));
    for (const int at : {monday + 23 * 60 + 59, tuesday, tuesday + 17 * 60 + 59, tuesday + 18 * 60,
                         tuesday + 18 * 60 + 59}) {
        local_ = at;
        ticks();
        EXPECT_EQ(idle_ids(), std::vector<std::uint32_t>{20}) << at;
    }
    EXPECT_TRUE(logged("已在挂机，计划挂机不再另行开始"));
    local_ = tuesday + 19 * 60;
    ASSERT_TRUE(eventually([&] { return idle_ids().empty(); }));

    // Switched off, a window's start does nothing.
    ASSERT_TRUE(settings_->apply_page_change({{"scheduleEnabled", false}}));
    local_ = monday + 7 * kDay + 18 * 60;
    ticks();
    EXPECT_TRUE(idle_ids().empty());
}

// Started inside a window, the program idles the selection at once; the
// window's start waits for a client that is not there yet.
TEST_F(EngineFeatures, StartedInsideAWindowTheScheduleStarts) {
    ASSERT_TRUE(settings_->apply_page_change(
        {{"scheduleEnabled", true},
         {"scheduleWindows", {{{"days", {7}}, {"start", "23:00"}, {"end", "01:00"}}}}}));
    Config config;
    config.selected = {10, 20};
    state_ = make_state(config);
    local_ = 6 * kDay + 23 * 60 + 30;  // Sunday 23:30
    start_engine();
    ASSERT_TRUE(eventually([&] { return logged("等待 Steam 客户端启动后按计划挂机 2 个游戏"); }));
    EXPECT_TRUE(idle_ids().empty());
    local_ = 0;  // Monday 00:00, still inside
    client_.open();
    ASSERT_TRUE(eventually([&] { return idle_ids() == std::vector<std::uint32_t>{10, 20}; }));
    local_ = 60;  // Monday 01:00: the end
    ASSERT_TRUE(eventually([&] { return idle_ids().empty(); }));
}

}  // namespace
}  // namespace tw
