#include "state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "data_dir.h"
#include "fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using nlohmann::json;

TEST(Snapshot, FreshStateEncodesExactly) {
    auto state = tw::make_state(tw::Config{});
    EXPECT_EQ(tw::encode_status(tw::snapshot(*state)),
              R"({"logged_in":false,"status":"offline","personaName":null,"idling":false,)"
              R"("guard":null,"games":[],"selected":[],"hasRefreshToken":false,)"
              R"("savedAccount":null,"autoIdle":false,"heartbeatCount":0,"idleApps":[],)"
              R"("idleStartedAt":0,"lastHeartbeat":0,"steamRunning":false,"steamPath":null,)"
              R"("idleError":null,"favorites":[],"logs":[]})");
}

TEST(Snapshot, CreationCopiesTheListsButNotTheCarriedFields) {
    tw::Config config;
    config.selected = {10, 20, 10};
    config.favorites = {730};
    config.account_name = "someone";
    config.refresh_token = "token";
    config.auto_idle = true;
    auto state = tw::make_state(config);
    EXPECT_EQ(state->inner.config, config);
    auto s = json::parse(tw::encode_status(tw::snapshot(*state)));
    EXPECT_EQ(s["selected"], json({10, 20, 10}));
    EXPECT_EQ(s["favorites"], json({730}));
    EXPECT_EQ(s["autoIdle"], false);
    EXPECT_EQ(s["savedAccount"], nullptr);
    EXPECT_EQ(s["hasRefreshToken"], false);
}

// Every field set to something other than its start value, with text that
// needs escaping, so that a field written in the wrong place, under the wrong
// key or with the wrong escape shows up.
TEST(Snapshot, FilledStatusEncodesEveryFieldInOrder) {
    tw::AppStatus s;
    s.logged_in = true;
    s.status = "on\"line";
    s.personaName = "名前";
    s.idling = true;
    s.guard = tw::GuardInfo{true, "email", std::nullopt, true};
    s.games = {{570, "Dota 2", "C:\\Steam\\appcache\\570.jpg", 0, true},
               {4294967295u, "游戏\t\x01/", "", 7, false}};
    s.selected = {570, 4294967295u};
    s.hasRefreshToken = true;
    s.savedAccount = "acc";
    s.autoIdle = true;
    s.heartbeatCount = 4294967295u;
    s.idleApps = {{730, "CS", "/home/u/.steam/steam/x.jpg", 0, true}};
    s.idleStartedAt = 18446744073709551615ull;
    s.lastHeartbeat = 1700000000123ull;
    s.steamRunning = true;
    s.steamPath = "";
    s.idleError = "未检测到 Steam 客户端";
    s.favorites = {1, 2};
    s.logs = {{1, "a\nb"}, {2, "\xF0\x9F\x98\x80"}};
    EXPECT_EQ(
        tw::encode_status(s),
        R"({"logged_in":true,"status":"on\"line","personaName":"名前","idling":true,)"
        R"("guard":{"required":true,"type":"email","domain":null,"lastCodeWrong":true},)"
        R"("games":[{"appid":570,"name":"Dota 2","icon":"C:\\Steam\\appcache\\570.jpg",)"
        R"("playtimeForever":0,"installed":true},{"appid":4294967295,"name":"游戏\t\u0001/",)"
        R"("icon":"","playtimeForever":7,"installed":false}],"selected":[570,4294967295],)"
        R"("hasRefreshToken":true,"savedAccount":"acc","autoIdle":true,)"
        R"("heartbeatCount":4294967295,"idleApps":[{"appid":730,"name":"CS",)"
        R"("icon":"/home/u/.steam/steam/x.jpg","playtimeForever":0,"installed":true}],)"
        R"("idleStartedAt":18446744073709551615,"lastHeartbeat":1700000000123,)"
        R"("steamRunning":true,"steamPath":"","idleError":"未检测到 Steam 客户端",)"
        R"("favorites":[1,2],"logs":[{"time":1,"message":"a\nb"},{"time":2,"message":"😀"}]})");
}

TEST(Snapshot, InvalidUtf8InATextStillGivesValidJson) {
    tw::AppStatus s;
    s.games = {{1, "bad \xFF name", "", 0, false}};
    auto parsed = json::parse(tw::encode_status(s), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["games"][0]["name"], "bad \xEF\xBF\xBD name");
}

// Texts are written exactly as the JSON library writes them, whichever way
// the encoder takes: every single byte, every byte next to a quote or a
// backslash, and a few longer mixes.
TEST(Snapshot, TextsMatchTheLibrarysEscaping) {
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        texts.push_back(c);
        texts.push_back("\\" + c + "\"");
        texts.push_back("C:\\x" + c + "y\\");
    }
    texts.insert(texts.end(), {"", "\\\\", "\"\"", "C:\\Program Files (x86)\\Steam\\a.jpg",
                               "游戏 \"名\" \\ \xF0\x9F\x98\x80", "游戏\xE6\x8C \\", "\x7F/\\",
                               "tab\tand\\back", std::string("nul\0\\", 6)});
    for (const auto& t : texts) {
        tw::AppStatus s;
        s.games = {{1, t, t, 0, false}};
        s.logs = {{0, t}};
        s.steamPath = t;
        const std::string lib = json(t).dump(-1, ' ', false, json::error_handler_t::replace);
        const std::string out = tw::encode_status(s);
        const std::string game = R"({"appid":1,"name":)" + lib + R"(,"icon":)" + lib;
        EXPECT_NE(out.find(game), std::string::npos) << json(t).dump();
        EXPECT_NE(out.find(R"("steamPath":)" + lib + ","), std::string::npos) << json(t).dump();
        EXPECT_NE(out.find(R"("message":)" + lib + "}"), std::string::npos) << json(t).dump();
    }
}

TEST(Snapshot, IsACopyTakenAtTheTimeOfTheCall) {
    auto state = tw::make_state(tw::Config{});
    tw::AppStatus copy = tw::snapshot(*state);
    {
        std::lock_guard lock(state->mutex);
        state->inner.app_status.heartbeatCount = 5;
        state->inner.app_status.games.push_back({1, "x", "", 0, true});
    }
    EXPECT_EQ(copy.heartbeatCount, 0u);
    EXPECT_TRUE(copy.games.empty());
    EXPECT_EQ(tw::snapshot(*state).heartbeatCount, 5u);
}

// The poll's answer reuses the encoded game list only while the list is
// unchanged: every change, even one of the same length, must show.
TEST(Snapshot, StatusJsonFollowsEveryChange) {
    auto state = tw::make_state(tw::Config{});
    auto expect_current = [&](const char* when) {
        EXPECT_EQ(tw::status_json(*state), tw::encode_status(tw::snapshot(*state))) << when;
    };
    auto change = [&](auto&& f) {
        std::lock_guard lock(state->mutex);
        f(state->inner.app_status);
    };
    expect_current("empty");
    change([](tw::AppStatus& s) {
        s.games = {{10, "Alpha", "/steam/a.jpg", 0, true}, {20, "挂机 \"B\"", "", 0, false}};
    });
    expect_current("first library");
    expect_current("same library again");
    change([](tw::AppStatus& s) {
        s.idling = true;
        s.heartbeatCount = 3;
        s.logs.push_back({5, "line"});
    });
    expect_current("other fields changed");
    change([](tw::AppStatus& s) { s.games[0].icon = "/steam/b.jpg"; });
    expect_current("one cover changed");
    change([](tw::AppStatus& s) { s.games[1].installed = true; });
    expect_current("one flag changed");
    change([](tw::AppStatus& s) { s.games.clear(); });
    expect_current("library emptied");
    EXPECT_NE(tw::status_json(*state).find("\"games\":[]"), std::string::npos);
}

// With the revision of the list that the page holds, the answer names the
// current revision and carries the list only when the page's is out of date.
TEST(Snapshot, StatusJsonLeavesOutTheListThePageHolds) {
    auto state = tw::make_state(tw::Config{});
    auto set_games = [&](std::vector<tw::GameInfo> games) {
        std::lock_guard lock(state->mutex);
        state->inner.app_status.games = std::move(games);
    };
    // The full answer with ,"gamesRevision":r before its closing brace.
    auto full_with = [&](std::uint64_t r) {
        std::string text = tw::encode_status(tw::snapshot(*state));
        text.insert(text.size() - 1, ",\"gamesRevision\":" + std::to_string(r));
        return text;
    };
    set_games({{10, "Alpha", "/steam/a.jpg", 0, true}, {20, "Beta", "", 0, false}});

    const std::string first = tw::status_json(*state, 0);
    const std::uint64_t r1 = json::parse(first).at("gamesRevision");
    EXPECT_GE(r1, 1u);
    EXPECT_EQ(first, full_with(r1)) << "0 is no revision: the list comes";

    // The page holds r1: everything but the list, in the usual order.
    const std::string held = tw::status_json(*state, r1);
    std::string without = full_with(r1);
    const auto from = without.find(",\"games\":");
    without.erase(from, without.find(",\"selected\":") - from);
    EXPECT_EQ(held, without);
    EXPECT_EQ(held.find("\"games\""), std::string::npos);

    // A change of the same length makes a new revision, and the list comes
    // again for the page that holds the old one.
    set_games({{10, "Alpha", "/steam/b.jpg", 0, true}, {20, "Beta", "", 0, false}});
    const std::string changed = tw::status_json(*state, r1);
    const std::uint64_t r2 = json::parse(changed).at("gamesRevision");
    EXPECT_NE(r2, r1);
    EXPECT_EQ(changed, full_with(r2));
    EXPECT_EQ(tw::status_json(*state, r2).find("\"games\""), std::string::npos);
    EXPECT_EQ(tw::status_json(*state, r1), full_with(r2)) << "an old revision";

    // Without the argument the answer is the plain snapshot.
    EXPECT_EQ(tw::status_json(*state), tw::encode_status(tw::snapshot(*state)));
}

TEST(NowMs, IsMillisecondsSinceTheEpoch) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto t = tw::now_ms();
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_GE(t, static_cast<std::uint64_t>(before));
    EXPECT_LE(t, static_cast<std::uint64_t>(after));
    EXPECT_GT(t, 1600000000000ull);  // not seconds, not microseconds
    EXPECT_LT(t, 4100000000000ull);
}

// The run log and its mirror in debug.log, with the data folder in a
// throw-away place (Linux) or the test prefix (Windows). Under wine, appends
// to one file from several processes are not atomic (lines get lost), so on
// Windows these tests take turns with each other.
class RunLog : public ::testing::Test {
  protected:
#ifdef _WIN32
    RunLog() : turn_(CreateMutexW(nullptr, FALSE, L"Local\\TarnWickTestRunLog")) {
        if (turn_ != nullptr) WaitForSingleObject(turn_, INFINITE);
    }
    ~RunLog() override {
        if (turn_ != nullptr) {
            ReleaseMutex(turn_);
            CloseHandle(turn_);
        }
    }
    HANDLE turn_;
#endif

    void SetUp() override {
#ifndef _WIN32
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);
        ASSERT_EQ(tw::data_dir().string().rfind(home_.path().string(), 0), 0u);
#endif
        std::random_device rd;
        marker_ = "run-log-test-" + std::to_string(rd()) + "-" + std::to_string(rd());
    }

    // The debug.log lines that this test wrote, in file order.
    std::vector<std::string> my_debug_lines() const {
        std::vector<std::string> out;
        std::istringstream in(tw::test::read_file(tw::data_dir() / "debug.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(marker_) != std::string::npos) out.push_back(line);
        return out;
    }

    tw::test::TempDir home_;
    std::string marker_;
};

TEST_F(RunLog, KeepsTheNewest120AndMirrorsAllIntoTheDebugLog) {
    auto state = tw::make_state(tw::Config{});
    auto start = tw::now_ms();
    for (int i = 0; i < 121; ++i) {
        std::string m = marker_ + " 消息 " + std::to_string(i);
        if (i % 2)
            tw::push_log(*state, std::string_view(m));
        else
            tw::push_log(*state, std::move(m));
    }
    auto logs = tw::snapshot(*state).logs;
    ASSERT_EQ(logs.size(), 120u);
    EXPECT_EQ(logs.front().message, marker_ + " 消息 1");
    EXPECT_EQ(logs.back().message, marker_ + " 消息 120");
    for (std::size_t i = 1; i < logs.size(); ++i) EXPECT_GE(logs[i].time, logs[i - 1].time);
    EXPECT_GE(logs.front().time, start);
    EXPECT_LE(logs.back().time, tw::now_ms());

    auto lines = my_debug_lines();
    ASSERT_EQ(lines.size(), 121u);
    EXPECT_NE(lines.front().find(marker_ + " 消息 0"), std::string::npos);
    EXPECT_NE(lines.back().find(marker_ + " 消息 120"), std::string::npos);
}

TEST_F(RunLog, ConcurrentWritersKeepEveryEntryWithinTheBound) {
    auto state = tw::make_state(tw::Config{});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                tw::push_log(*state, marker_ + " t" + std::to_string(t) + " " + std::to_string(i));
        });
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            auto text = tw::encode_status(tw::snapshot(*state));
            ASSERT_FALSE(json::parse(text, nullptr, false).is_discarded());
        }
    });
    for (auto& th : threads) th.join();
    reader.join();
    EXPECT_EQ(tw::snapshot(*state).logs.size(), 120u);
#ifndef _WIN32
    // Threads of one process: wine's append emulation loses lines here too.
    EXPECT_EQ(my_debug_lines().size(), 200u);
#endif
}

}  // namespace
