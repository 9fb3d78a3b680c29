// The idle engine end to end: the real program as worker, a Steam client
// that the test opens and closes (seen through the engine's client watch,
// not the machine's processes) and the stand-in Steamworks library in a
// throw-away Steam folder.
#include "engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_switch.h"
#include "config.h"
#include "fixture.h"
#include "state.h"
#include "steam_api.h"
#include "steam_library.h"
#include "steam_process.h"
#include "steam_tree.h"
#include "steam_worker.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tw::test::ClientSwitch;
using tw::test::SteamFixtureLock;
using tw::test::SteamFolderFixture;
using tw::test::SteamLibrary;
using tw::test::TempDir;

// Changes the test process's own environment, which a worker copies when it starts. A worker that
// is already running does not notice a later change, so the order of set_env and StartIdle matters
// in the tests below.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// On Windows an empty value removes the variable, so both branches leave it unset.
void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// On Linux signal 0 delivers nothing and just checks that the process exists; EPERM means that it
// exists but belongs to someone else. Used after a stop, a false result there also proves that the
// engine has collected its child.
bool process_alive(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    // A process handle becomes signalled when the process ends, so a wait of zero that times out
    // means it still runs.
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
#else
    // A reaped child is gone; an unreaped one would still answer here.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// True once the process has ended, whether or not its parent has collected
// it yet.
bool process_ended(std::uint32_t pid) {
#ifdef _WIN32
    return !process_alive(pid);
#else
    // "<pid> (<comm>) <state> ...": Z is an ended, not yet collected child.
    std::string stat = tw::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself contain ')', so the last one is the end of it: in "42 (a)
    // b) Z 1" the state is two characters after the second ')'. Text without a state, such as an
    // empty string, counts as ended.
    auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
#endif
}

using tw::test::eventually;

struct LibraryCall {
    std::string call;
    std::string appid;
    std::uint32_t pid = 0;
};

// The calls that the stand-in Steamworks library recorded.
std::vector<LibraryCall> library_calls(const fs::path& log) {
    std::vector<LibraryCall> out;
    std::istringstream in(tw::test::read_file(log));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LibraryCall c;
        unsigned long long us = 0;
        // A line needs four fields to count: "init 10 4242" is dropped while its fourth is not
        // there yet, which matters because workers write while the test reads. The fourth is
        // parsed for that check and not kept.
        if (fields >> c.call >> c.appid >> c.pid >> us) out.push_back(c);
    }
    return out;
}

// A throw-away Steam folder with two installed games and the stand-in
// library below steamapps/common, recorded as this user's Steam folder; the
// engine runs on a thread of the test and uses the real program as worker.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Values inherited from the shell or left by an earlier test would otherwise reach the
        // engine and its workers.
        for (const char* v :
             {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TW_FAKE_STEAM_INIT"})
            unset_env(v);
        steam_.install(10, "Ten");
        steam_.install(20, "Twenty");
        std::error_code ec;
        const fs::path lib = tw::path_from_utf8(TW_FAKE_STEAM_API_PATH);
        fs::create_directories(steam_root() / "steamapps" / "common" / "Game", ec);
        fs::copy_file(lib, steam_root() / "steamapps" / "common" / "Game" / lib.filename(), ec);
        ASSERT_FALSE(ec) << ec.message();
        folder_.emplace(tw::path_to_utf8(steam_root()));
        calls_file_ = dir_ / "steam-calls.log";
        // Must be set before a worker starts, or that worker would not know where to record its
        // calls.
        set_env("TW_FAKE_STEAM_LOG", tw::path_to_utf8(calls_file_));
        state_ = tw::make_state(tw::Config{});
    }

    // Runs after a failed assertion too, so workers and thread do not outlive the fixture.
    // Destroying a std::thread that is still joinable would terminate the whole test program. A
    // test that has joined the thread itself skips this part.
    void TearDown() override {
        if (thread_.joinable()) {
            // Sent while the queue is still open; stop_engine then closes it and waits, so the
            // loop has ended before the members it uses are destroyed.
            send(tw::StopIdle{});
            stop_engine();
        }
        unset_env("TW_FAKE_STEAM_LOG");
        unset_env("TW_FAKE_STEAM_INIT");
    }

    fs::path steam_root() const { return dir_.path() / "Steam"; }

    // Starts the loop and returns once it has logged its first line, so a test can look at the
    // start-up result right away. An empty worker path stands for the real program; tick sets how
    // often the engine looks at the client and counts a heartbeat.
    void start_engine(std::chrono::milliseconds tick = 300ms, fs::path worker = {}) {
        auto queue = std::make_shared<tw::CommandQueue>();
        tx_.emplace(queue);
        tw::EngineOptions options;
        options.worker_exe = worker.empty() ? tw::path_from_utf8(TW_EXE_PATH) : worker;
        options.tick_period = tick;
        options.steam_client = client_.watch();
        options.idle_event = [this](const tw::IdleEvent& e) {
            // The engine calls this while the test may be reading events_ from its own thread,
            // hence the lock. It captures the fixture, which stays alive until TearDown has joined
            // the thread.
            std::lock_guard lock(events_mutex_);
            events_.push_back(e);
        };
        // std::thread copies its arguments, so the local queue pointer and options may go out of
        // scope while the loop runs.
        thread_ = std::thread(tw::engine_loop, state_, queue, options);
        ASSERT_TRUE(eventually([&] { return !logs().empty(); }));
    }

    // Closes the queue and waits for the loop to end.
    void stop_engine() {
        // Dropping the sender closes the queue, which is what ends the loop. With another copy of
        // the sender still alive, join would wait without end.
        tx_.reset();
        thread_.join();
    }

    void send(tw::Command c) { ASSERT_TRUE(tx_ && tx_->send(std::move(c))); }

    tw::AppStatus status() { return tw::snapshot(*state_); }

    std::vector<std::string> logs() {
        std::vector<std::string> out;
        for (const auto& e : status().logs) out.push_back(e.message);
        return out;
    }

    bool logged(const std::string& message) {
        auto l = logs();
        return std::find(l.begin(), l.end(), message) != l.end();
    }

    // Sends the message and waits until the engine has logged `done`.
    void handle(tw::Command c, const std::string& done) {
        // Counts before sending, because the same text may be in the log already: a second start
        // of 10 finds one "已开始挂机 AppID 10" and waits until there are two. Pass the last line the
        // command logs, or the engine may still be at work on the rest when this returns.
        const auto first = logs();
        auto before = std::count(first.begin(), first.end(), done);
        send(std::move(c));
        ASSERT_TRUE(eventually([&] {
            auto l = logs();
            return std::count(l.begin(), l.end(), done) > before;
        })) << "never logged: "
            << done;
    }

    // Processes of the stand-in library that initialised for appid.
    std::vector<std::uint32_t> worker_pids(const std::string& appid) {
        // One pid per recorded init, in log order, including workers that have ended since. A
        // library that records "init_flat" adds nothing here.
        std::vector<std::uint32_t> pids;
        for (const auto& c : library_calls(calls_file_))
            if (c.call == "init" && c.appid == appid) pids.push_back(c.pid);
        return pids;
    }

    // The log keeps earlier runs, so after a restart of the same AppID this may be true because of
    // the old worker.
    bool pumping(const std::string& appid) {
        for (const auto& c : library_calls(calls_file_))
            if (c.call == "run_callbacks" && c.appid == appid) return true;
        return false;
    }

    static std::vector<std::uint32_t> ids(const std::vector<tw::GameInfo>& games) {
        std::vector<std::uint32_t> out;
        for (const auto& g : games) out.push_back(g.appid);
        return out;
    }

    // Declared first and so destroyed last: the lock is held until the objects below it are gone.
    SteamFixtureLock lock_;
    ClientSwitch client_;
    TempDir dir_;
    SteamLibrary steam_{dir_.path() / "Steam"};
    std::optional<SteamFolderFixture> folder_;
    fs::path calls_file_;
    tw::StateHandle state_;
    std::optional<tw::CommandSender> tx_;
    std::thread thread_;
    std::mutex events_mutex_;
    std::vector<tw::IdleEvent> events_;

    std::vector<tw::IdleEvent> events() {
        std::lock_guard lock(events_mutex_);
        return events_;
    }
};

TEST_F(EngineTest, StartUpWithoutTheClient) {
    start_engine();
    auto s = status();
    EXPECT_FALSE(s.steamRunning);
    // SetUp has installed two games, but without a client the engine does not read them at
    // start-up.
    EXPECT_TRUE(s.games.empty());
    EXPECT_EQ(s.steamPath, tw::path_to_utf8(steam_root()));
    EXPECT_THAT(logs(), ElementsAre("未检测到 Steam 客户端，请先打开并登录 Steam"));
}

TEST_F(EngineTest, StartUpWithTheClientReadsTheLibrary) {
    client_.open();
    start_engine();
    auto s = status();
    EXPECT_TRUE(s.steamRunning);
    EXPECT_THAT(ids(s.games), ElementsAre(10u, 20u));
    EXPECT_THAT(logs(), ElementsAre("已检测到 Steam 客户端，游戏 2 个"));
}

TEST_F(EngineTest, StartUpWithTheClientAndAnEmptyLibrary) {
    std::error_code ec;
    fs::remove_all(steam_root() / "steamapps", ec);
    client_.open();
    start_engine();
    // start_engine returns at the first line, and this start-up logs two.
    ASSERT_TRUE(eventually([&] { return logs().size() >= 2; }));
    EXPECT_THAT(logs(), ElementsAre("读取库存失败: 未找到游戏（Steam 库存可能为空或路径不对）",
                                    "已检测到 Steam 客户端，游戏 0 个"));
}

TEST_F(EngineTest, IdlesTwoGamesCountsHeartbeatsAndStops) {
    client_.open();
    start_engine();
    // Games start in list order, so once the line for 20 is there, the one for 10 must be too.
    handle(tw::StartIdle{{10, 20}}, "已开始挂机 AppID 20");
    EXPECT_TRUE(logged("已开始挂机 AppID 10"));
    auto s = status();
    EXPECT_TRUE(s.idling);
    ASSERT_EQ(s.idleApps.size(), 2u);
    EXPECT_EQ(s.idleApps[0].name, "Ten");
    EXPECT_EQ(s.idleApps[1].name, "Twenty");
    EXPECT_GT(s.idleStartedAt, 0u);
    EXPECT_FALSE(s.idleError.has_value());

    // The start line says that a process was launched; run_callbacks in the library's log shows
    // that it got through initialisation.
    ASSERT_TRUE(eventually([&] { return pumping("10") && pumping("20"); }));
    ASSERT_TRUE(eventually([&] { return status().heartbeatCount >= 2; }));
    EXPECT_GT(status().lastHeartbeat, 0u);

    auto pids = worker_pids("10");
    auto more = worker_pids("20");
    pids.insert(pids.end(), more.begin(), more.end());
    ASSERT_EQ(pids.size(), 2u);

    handle(tw::StopIdle{}, "已停止全部挂机（2 个游戏）");
    // Checked without waiting: the engine has to end and collect its workers before it logs the
    // stop.
    for (auto pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
    s = status();
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleStartedAt, 0u);
    EXPECT_FALSE(s.idleError.has_value());
    auto beats = s.heartbeatCount;
    EXPECT_GE(beats, 2u);
    std::this_thread::sleep_for(700ms);  // two more ticks without workers
    // Heartbeats come from ticks that find a worker, so the count stands still here, and it is not
    // reset by the stop.
    EXPECT_EQ(status().heartbeatCount, beats);
}

TEST_F(EngineTest, StartIdleEdgeCases) {
    client_.open();
    start_engine();

    // An empty list starts nothing, logs nothing and keeps the start time
    // and the error of the previous start.
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    const auto started_at = status().idleStartedAt;
    auto before = logs().size();
    send(tw::StartIdle{{}});
    handle(tw::RefreshGames{}, "读取到 2 个游戏");  // handled after the empty start
    auto s = status();
    // A refresh logs two lines, "正在从本地读取游戏库存..." and the result, so before + 2 leaves no room for
    // a line from the empty start.
    EXPECT_EQ(logs().size(), before + 2);
    // The worker for 10 still runs, but the empty start has replaced the list, and idling goes by
    // listed games.
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_FALSE(s.idleError.has_value());
    EXPECT_EQ(s.idleStartedAt, started_at);
    // One worker is counted although the list is empty: stopping goes by processes, not by the
    // list.
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");

    // An AppID outside the library, and one given twice.
    const auto tens = worker_pids("10").size();
    handle(tw::StartIdle{{99, 10, 10}}, "已开始挂机 AppID 10");
    s = status();
    // The list keeps the repeated 10, while the processes do not: three entries, two new workers.
    ASSERT_EQ(s.idleApps.size(), 3u);
    EXPECT_EQ(s.idleApps[0], (tw::GameInfo{99, "App 99", "", 0, true}));
    EXPECT_EQ(s.idleApps[1].name, "Ten");
    EXPECT_EQ(s.idleApps[2].name, "Ten");
    // One new worker for 10 (earlier runs of 10 left their own lines).
    ASSERT_TRUE(eventually([&] { return pumping("99") && worker_pids("10").size() > tens; }));
    EXPECT_EQ(worker_pids("10").size(), tens + 1);

    // A running worker's AppID starts no second process; the others keep
    // running although they are no longer listed.
    handle(tw::StartIdle{{20}}, "已开始挂机 AppID 20");
    send(tw::StartIdle{{10}});  // logs nothing: wait for a later message
    handle(tw::RefreshGames{}, "读取到 2 个游戏");
    EXPECT_THAT(ids(status().idleApps), ElementsAre(10u));
    // Gives a second process for 10, if one were started, time to write its init line.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(worker_pids("10").size(), tens + 1);
    ASSERT_TRUE(eventually([&] { return !worker_pids("20").empty(); }));
    EXPECT_TRUE(process_alive(worker_pids("20").at(0)));
    // 99, 10 and 20 each have a worker, listed or not, which makes three.
    handle(tw::StopIdle{}, "已停止全部挂机（3 个游戏）");
}

TEST_F(EngineTest, StopsOneGameAloneAndTheLastOneEndsTheIdling) {
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10, 20}}, "已开始挂机 AppID 20");
    ASSERT_TRUE(eventually([&] { return pumping("10") && pumping("20"); }));
    const auto ten = worker_pids("10").at(0);
    const auto twenty = worker_pids("20").at(0);

    handle(tw::StopIdle{{10}}, "已停止挂机 AppID 10");
    EXPECT_FALSE(process_alive(ten));
    EXPECT_TRUE(process_alive(twenty));
    auto s = status();
    EXPECT_TRUE(s.idling);
    EXPECT_THAT(ids(s.idleApps), ElementsAre(20u));
    // The start time belongs to the idling as a whole, so it stays while one game is left and
    // returns to 0 with the last.
    EXPECT_GT(s.idleStartedAt, 0u);

    handle(tw::StopIdle{{20, 99}}, "已停止挂机 AppID 20");
    EXPECT_FALSE(process_alive(twenty));
    s = status();
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleStartedAt, 0u);
}

TEST_F(EngineTest, WorkersThatCannotStartAreReported) {
    client_.open();
    start_engine(300ms, dir_.path() / "missing" / "tarn-wick");
    send(tw::StartIdle{{10, 20}});
    // The reason's text is not fixed in the test, so it is cut from the line for 20 and then
    // expected for 10 as well.
    const std::string prefix = "AppID 20 启动失败: ";
    std::string line;
    ASSERT_TRUE(eventually([&] {
        for (const auto& l : logs())
            if (l.rfind(prefix, 0) == 0) line = l;
        return !line.empty();
    }));
    const std::string why = line.substr(prefix.size());
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(logged("AppID 10 启动失败: " + why));
    auto s = status();
    EXPECT_EQ(s.idleError, "10: " + why + "; 20: " + why);
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleStartedAt, 0u);
    EXPECT_FALSE(logged("已开始挂机 AppID 10"));
}

TEST_F(EngineTest, AWorkerThatEndsByItselfIsReportedAndRemoved) {
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    // Set once 10 is up: its worker keeps the old environment, and just the one for 20 fails.
    set_env("TW_FAKE_STEAM_INIT", "fail");
    // The start line appears although the worker then fails, because the library is initialised in
    // the worker after its launch.
    handle(tw::StartIdle{{10, 20}}, "已开始挂机 AppID 20");
    const std::string why = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）";
    ASSERT_TRUE(eventually([&] { return logged("AppID 20 挂机进程已退出: " + why); }));
    auto s = status();
    EXPECT_TRUE(s.idling);
    EXPECT_THAT(ids(s.idleApps), ElementsAre(10u));
    EXPECT_EQ(s.idleError, "20: " + why);
    // Told once, by the game's name, with the worker's reason.
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));  // told right after
    auto told = events();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, tw::IdleEvent::Kind::worker_failed);
    ASSERT_EQ(told[0].games.size(), 1u);
    EXPECT_EQ(told[0].games[0].name, "Twenty");
    EXPECT_EQ(told[0].games[0].detail, why);
    // Heartbeats go on for the worker that still runs; stop counts it alone.
    auto beats = s.heartbeatCount;
    ASSERT_TRUE(eventually([&] { return status().heartbeatCount > beats; }));
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
}

TEST_F(EngineTest, TheLastWorkerEndingClearsIdling) {
    client_.open();
    set_env("TW_FAKE_STEAM_INIT", "fail");
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return !status().idling; }));
    auto s = status();
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleError, "10: SteamAPI_Init 失败（Steam 客户端未运行或未登录？）");
    auto beats = s.heartbeatCount;
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(status().heartbeatCount, beats);
    handle(tw::StopIdle{}, "已停止全部挂机（0 个游戏）");
}

TEST_F(EngineTest, ARetryRightAfterAFailureStartsANewWorker) {
    client_.open();
    set_env("TW_FAKE_STEAM_INIT", "fail");
    start_engine(60s);  // no tick collects the failed worker in between
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return worker_pids("10").size() == 1; }));
    // process_alive would not do here: on Linux the ended child is not collected yet and still
    // answers signal 0.
    ASSERT_TRUE(eventually([&] { return process_ended(worker_pids("10").at(0)); }));

    unset_env("TW_FAKE_STEAM_INIT");
    // The start has to notice by itself that the old process has ended; taking it for a running
    // worker would start nothing, and handle would wait in vain for a second start line.
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    auto l = logs();
    EXPECT_EQ(std::count(l.begin(), l.end(), "已开始挂机 AppID 10"), 2);
    EXPECT_TRUE(
        logged("AppID 10 挂机进程已退出: SteamAPI_Init 失败（Steam 客户端未运行或未登录？）"));
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    auto s = status();
    EXPECT_TRUE(s.idling);
    EXPECT_THAT(ids(s.idleApps), ElementsAre(10u));
    EXPECT_FALSE(s.idleError.has_value());
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
}

TEST_F(EngineTest, IdlingFollowsTheWorkersThatAreStillListed) {
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    // 20 replaces 10 in the list and fails; 10 runs on, unlisted.
    set_env("TW_FAKE_STEAM_INIT", "fail");
    handle(tw::StartIdle{{20}}, "已开始挂机 AppID 20");
    ASSERT_TRUE(eventually([&] {
        return logged(
            "AppID 20 挂机进程已退出: SteamAPI_Init 失败（Steam 客户端未运行或未登录？）");
    }));
    auto s = status();
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_FALSE(s.idling) << "no listed game has a worker";
    EXPECT_TRUE(process_alive(worker_pids("10").at(0)));
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
}

#ifndef _WIN32
// A folder name in another encoding than UTF-8: the worker gets the
// library path's bytes as they are, so its copy finds the file.
TEST_F(EngineTest, ALibraryBelowAFolderWhoseNameIsNotUtf8IsIdled) {
    const fs::path common = steam_root() / "steamapps" / "common";
    // The bytes FF and FE occur in no UTF-8 text, so a conversion on the way to the worker would
    // change the path and the library would not load.
    fs::rename(common / "Game", common / "Game \xff\xfe");
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    EXPECT_FALSE(status().idleError.has_value());
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
}
#endif

TEST_F(EngineTest, TheClientClosingStopsIdlingAndItsReturnIsNoticed) {
    client_.open();
    start_engine(2000ms);
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    auto pid = worker_pids("10").at(0);
    auto started_at = status().idleStartedAt;

    client_.close();
    auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return logged("检测到 Steam 客户端已关闭，停止挂机"); }, 4000ms));
    ASSERT_TRUE(eventually([&] { return !status().steamRunning; }));
    // A tick of 2000 ms should find the closed client after one period at the latest; 3000 ms
    // leaves a second for stopping the worker.
    EXPECT_LT(std::chrono::steady_clock::now() - gone, 3000ms);
    EXPECT_FALSE(process_alive(pid));
    auto s = status();
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleError, "Steam 客户端已关闭，请重新打开");
    // Unlike a stop by command, which resets it to 0, the client's closing keeps the start time.
    EXPECT_EQ(s.idleStartedAt, started_at);
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));  // told right after
    auto told = events();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, tw::IdleEvent::Kind::steam_closed);
    ASSERT_EQ(told[0].games.size(), 1u);
    EXPECT_EQ(told[0].games[0].name, "Ten");
    EXPECT_FALSE(told[0].resumes);

    client_.open();
    ASSERT_TRUE(eventually([&] { return logged("检测到 Steam 客户端已启动"); }, 4000ms));
    s = status();
    EXPECT_TRUE(s.steamRunning);
    // The client's return brings steamRunning back, but idling is not resumed and the error stays.
    EXPECT_FALSE(s.idling);
    EXPECT_EQ(s.idleError, "Steam 客户端已关闭，请重新打开");
}

// The client restarts itself (after an update) faster than a tick: the
// workers' connection to it ends all the same, so the engine says so and
// stops them, as it does for a longer absence.
TEST_F(EngineTest, AClientThatRestartsBetweenTwoTicksStopsIdlingAsAClose) {
    client_.open();
    start_engine(5000ms);
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    auto pid = worker_pids("10").at(0);
    // Right after a tick, so that the restart falls between two.
    const auto beats = status().heartbeatCount;
    // Heartbeats change on ticks, so a new count means one has just passed and nearly 5 seconds
    // remain for the restart.
    ASSERT_TRUE(eventually([&] { return status().heartbeatCount != beats; }, 7000ms));
    const auto beat = status().heartbeatCount;
    client_.close();
    client_.open();
    // An unchanged count shows that no tick fell between close and open; otherwise this would test
    // an ordinary close.
    ASSERT_EQ(status().heartbeatCount, beat) << "the restart took longer than a tick";

    // Waits for the later of the two lines, so the closing must already be logged; 7000 ms covers
    // a full tick of 5000.
    ASSERT_TRUE(eventually([&] { return logged("检测到 Steam 客户端已启动"); }, 7000ms));
    EXPECT_TRUE(logged("检测到 Steam 客户端已关闭，停止挂机"));
    EXPECT_FALSE(process_alive(pid));
    auto s = status();
    EXPECT_TRUE(s.steamRunning);
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(s.idleApps.empty());
    EXPECT_EQ(s.idleError, "Steam 客户端已关闭，请重新打开");
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_EQ(events().at(0).kind, tw::IdleEvent::Kind::steam_closed);
}

TEST_F(EngineTest, StartIdleNeedsTheClientAndALibrary) {
    start_engine();
    handle(tw::StartIdle{{10}}, "Steam 客户端未运行，无法挂机");
    EXPECT_EQ(status().idleError, "Steam 客户端未运行，请先打开并登录 Steam");

    client_.open();
    std::error_code ec;
    fs::remove_all(steam_root() / "steamapps" / "common", ec);
    const std::string missing =
        "未找到 " + tw::test::steam_api_name() + "（请先安装任意一款 Steam 游戏）";
    handle(tw::StartIdle{{10}}, missing);
    // One line of advice follows, saying what gives this system a library.
    ASSERT_TRUE(eventually([&] {
        auto l = logs();
        auto at = std::find(l.begin(), l.end(), missing);
        // The advice is a separate line and may come a moment later; at + 1 is looked at just when
        // the message was found.
        return at != l.end() && at + 1 != l.end();
    }));
    auto l = logs();
    auto at = std::find(l.begin(), l.end(), missing);
    const std::string advice = *(at + 1);
#ifdef _WIN32
    EXPECT_EQ(advice,
              "提示：安装任意一款使用 Steamworks 的 Steam 游戏即可获得 steam_api64.dll，"
              "它可用于所有 AppID");
#else
    EXPECT_EQ(advice,
              "提示：已安装的游戏可能都是通过兼容层（Proton）运行的 Windows 游戏，只带有 "
              "steam_api64.dll；安装任意一款使用 Steamworks 的 Linux 原生游戏即可获得 "
              "libsteam_api.so，它可用于所有 AppID");
#endif
    EXPECT_EQ(std::count(l.begin(), l.end(), advice), 1);
    auto s = status();
    EXPECT_EQ(s.idleError, "未找到 Steamworks 库，请先安装任意一款 Steam 游戏");
    EXPECT_FALSE(s.idling);
    EXPECT_TRUE(library_calls(calls_file_).empty());
}

// Every game lives in a second library folder (another drive): the worker
// gets the library found there.
TEST_F(EngineTest, ALibraryOnlyInASecondLibraryFolderIsIdled) {
    const fs::path second = dir_ / "Library2";
    const fs::path game = second / "steamapps" / "common" / "Game";
    fs::create_directories(game);
    // Moved, not copied, so the first folder has no library left, and placed in bin, one level
    // deeper than SetUp puts it.
    fs::rename(steam_root() / "steamapps" / "common" / "Game", game / "bin");
    steam_.library_folders({second});
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    EXPECT_FALSE(status().idleError.has_value());
    handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
}

TEST_F(EngineTest, RefreshGamesReadsTheLibraryEvenWithoutTheClient) {
    // A slow tick leaves time to check the status before the next look at the client corrects it.
    start_engine(2000ms);
    steam_.install(30, "Thirty");
    handle(tw::RefreshGames{}, "读取到 3 个游戏");
    auto s = status();
    EXPECT_THAT(ids(s.games), ElementsAre(10u, 30u, 20u));  // by name
    EXPECT_TRUE(s.steamRunning);                            // as the read succeeded
    EXPECT_TRUE(logged("正在从本地读取游戏库存..."));
    // The next tick finds the client absent.
    ASSERT_TRUE(eventually([&] { return logged("检测到 Steam 客户端已关闭，停止挂机"); }, 4000ms));
    EXPECT_FALSE(status().steamRunning);
}

TEST_F(EngineTest, ClearDataStopsTheWorkersAndResetsTheConfiguration) {
    {
        std::lock_guard lock(state_->mutex);
        state_->inner.config.selected = {10, 20};
        state_->inner.config.favorites = {20};
        state_->inner.config.auto_idle = true;
        state_->inner.app_status.selected = {10, 20};
        state_->inner.app_status.favorites = {20};
        ASSERT_TRUE(tw::save_config(state_->inner.config).ok());
    }
    ASSERT_EQ(tw::load_config().config.selected, (std::vector<std::uint32_t>{10, 20}));
    client_.open();
    start_engine();
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] { return pumping("10"); }));
    auto pid = worker_pids("10").at(0);

    handle(tw::ClearData{}, "本地配置已清除");
    EXPECT_FALSE(process_alive(pid));
    auto s = status();
    // The command stops the workers and resets the configuration, but the status still shows the
    // idle list and the selection from before.
    EXPECT_TRUE(s.idling);
    EXPECT_THAT(ids(s.idleApps), ElementsAre(10u));
    EXPECT_THAT(s.selected, ElementsAre(10u, 20u));
    EXPECT_THAT(s.favorites, ElementsAre(20u));
    {
        std::lock_guard lock(state_->mutex);
        EXPECT_EQ(state_->inner.config, tw::Config{});
    }
    EXPECT_EQ(tw::load_config().config, tw::Config{});
    auto beats = s.heartbeatCount;
    std::this_thread::sleep_for(700ms);
    // No worker is left, so heartbeats stop even though idling still reads true.
    EXPECT_EQ(status().heartbeatCount, beats);
}

// Both generations of the Steamworks library idle, and the run log names the
// entry point each worker initialised the library with.
TEST_F(EngineTest, IdlesWithEitherLibraryGenerationAndLogsTheEntryPoint) {
    struct Case {
        tw::test::FakeSteamApi variant;
        std::uint32_t appid;  // its own, so that no earlier library copy is reused
        std::string entry;
        std::string call;  // the stand-in's record of that entry point
    };
    const Case cases[] = {
        {tw::test::FakeSteamApi::complete, 30, "SteamAPI_Init", "init"},
        {tw::test::FakeSteamApi::flat, 40, "SteamAPI_InitFlat", "init_flat"},
    };
    client_.open();
    start_engine();
    const fs::path game = steam_root() / "steamapps" / "common" / "Game";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const fs::path lib = tw::test::fake_steam_api_path(c.variant);
        // Replaces the library for this round; overwriting is allowed because SetUp or the round
        // before may have left a file of that name.
        fs::copy_file(lib, game / lib.filename(), fs::copy_options::overwrite_existing);
        const std::string id = std::to_string(c.appid);
        handle(tw::StartIdle{{c.appid}}, "已开始挂机 AppID " + id);
        ASSERT_TRUE(eventually([&] { return pumping(id); }));
        ASSERT_TRUE(eventually(
            [&] { return logged("AppID " + id + " 已通过 " + c.entry + " 初始化 Steamworks"); }));
        std::size_t inits = 0;
        for (const auto& call : library_calls(calls_file_))
            if (call.appid == id && call.call.starts_with("init")) {
                EXPECT_EQ(call.call, c.call);
                ++inits;
            }
        EXPECT_EQ(inits, 1u);
        EXPECT_TRUE(status().idling);
        handle(tw::StopIdle{}, "已停止全部挂机（1 个游戏）");
    }
    const auto l = logs();
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& m) {
                                return m.find("初始化 Steamworks") != std::string::npos;
                            }),
              2)
        << "once per worker";
}

#ifndef _WIN32
// A Flatpak client's folder: the workers' init failures come with one plain
// line that the client is out of reach, however many fail.
TEST_F(EngineTest, InitFailuresWithASandboxedClientAreExplainedOnce) {
    const fs::path home = tw::path_from_utf8(std::getenv("HOME"));
    const fs::path sandboxed = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    fs::create_directories(sandboxed.parent_path());
    // The Flatpak location is a link to the fixture's folder, and ~/.steam/steam is then pointed
    // at that link, so the engine sees the sandboxed path while the games stay where SetUp put
    // them.
    fs::create_directory_symlink(steam_root(), sandboxed);
    fs::remove(home / ".steam" / "steam");
    fs::create_directory_symlink(sandboxed, home / ".steam" / "steam");
    // Holds as long as the path is taken unresolved; with the link followed to its target, nothing
    // would hint at Flatpak.
    ASSERT_EQ(tw::steam_path(), sandboxed.string());

    set_env("TW_FAKE_STEAM_INIT", "fail");
    client_.open();
    start_engine();
    const std::string why = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）";
    handle(tw::StartIdle{{10, 20}}, "已开始挂机 AppID 20");
    ASSERT_TRUE(eventually([&] {
        return logged("AppID 10 挂机进程已退出: " + why) &&
               logged("AppID 20 挂机进程已退出: " + why);
    }));
    // A third failure in a second start, to show that the note is given once per run and not once
    // per command.
    handle(tw::StartIdle{{10}}, "已开始挂机 AppID 10");
    ASSERT_TRUE(eventually([&] {
        const auto l = logs();
        return std::count(l.begin(), l.end(), "AppID 10 挂机进程已退出: " + why) == 2;
    }));
    const auto l = logs();
    const auto notes = std::count_if(l.begin(), l.end(), [](const std::string& m) {
        return m.find("Flatpak 版") != std::string::npos;
    });
    EXPECT_EQ(notes, 1);
}
#endif

TEST_F(EngineTest, TheLoopEndsWhenEverySenderHasGone) {
    start_engine();
    // The copy shares the queue, so resetting tx_ does not close it and the next send still
    // succeeds.
    std::optional<tw::CommandSender> copy(*tx_);
    tx_.reset();
    EXPECT_TRUE(copy->send(tw::StopIdle{}));
    ASSERT_TRUE(eventually([&] { return logged("已停止全部挂机（0 个游戏）"); }));
    // With the last sender gone the loop ends; the join below leaves thread_ unjoinable, so
    // TearDown has nothing to do but clear the environment.
    copy.reset();
    thread_.join();  // returns only because the queue closed
    EXPECT_FALSE(tw::CommandSender(nullptr).send(tw::StopIdle{}));
}

}  // namespace
