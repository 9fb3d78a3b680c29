// The idle worker through the real executable and the stand-in Steamworks
// library, and the search for the library below steamapps/common.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "data_dir.h"
#include "fixture.h"
#include "platform/process.h"
#include "steam_library.h"
#include "steam_process.h"
#include "steam_tree.h"
#include "steam_worker.h"
#include "text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::Child;
using tw::test::EnvChange;
using tw::test::FakeSteamApi;

struct Call {
    std::string name;
    std::string appid;
    unsigned long long us = 0;
};

// The stand-in's record: "<call> <appid> <pid> <microseconds>" per line.
std::vector<Call> read_calls(const fs::path& file) {
    std::vector<Call> calls;
    std::istringstream in(tw::test::read_file(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        Call c;
        std::string pid;
        l >> c.name >> c.appid >> pid >> c.us;
        calls.push_back(c);
    }
    return calls;
}

std::size_t count(const std::vector<Call>& calls, const std::string& name) {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
}

// Each test runs its workers in a private scratch base and data folder, with
// an AppID of its own (the Windows data folder is the test prefix's).
class Worker : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        appid_ = std::to_string(3000000000u + rd() % 1000000000u);
        fs::create_directories(base());
#ifdef _WIN32
        env_ = {{"TMP", base().string()}, { "TEMP", base().string() }};
#else
        fs::permissions(base(), fs::perms::owner_all);
        env_ = {{"XDG_RUNTIME_DIR", base().string()}, {"XDG_DATA_HOME", (dir_ / "data").string()}};
#endif
        env_.push_back({"TW_FAKE_STEAM_LOG", calls_file().string()});
    }

    fs::path base() const {
        return dir_ / "scratch";
    }
    fs::path scratch() const {
        return base() / ("TarnWick_worker_" + appid_);
    }
    fs::path calls_file() const {
        return dir_ / "calls.log";
    }
    fs::path debug_log() const {
#ifdef _WIN32
        return tw::data_dir() / "debug.log";
#else
        return dir_ / "data" / "Tarn Wick" / "debug.log";
#endif
    }

    std::unique_ptr<Child> start(const fs::path& lib, std::uint32_t parent,
                                 std::vector<EnvChange> extra = {}) {
        auto env = env_;
        env.insert(env.end(), extra.begin(), extra.end());
        auto c =
            std::make_unique<Child>(tw::test::tarn_wick_path(),
                                    std::vector<std::string>{"--idle-worker", appid_, "",
                                                             lib.string(), std::to_string(parent)},
                                    env);
        EXPECT_TRUE(c->started());
        return c;
    }

    // Waits until the stand-in has recorded at least n calls of this name.
    bool wait_calls(const std::string& name, std::size_t n, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (count(read_calls(calls_file()), name) >= n) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    tw::test::TempDir dir_;
    std::string appid_;
    std::vector<EnvChange> env_;
};

TEST_F(Worker, WholeLifePumpsOnceASecondAndShutsDownWhenTheParentEnds) {
    Child parent(tw::test::sleeper_path(), {});
    ASSERT_TRUE(parent.started());
    const fs::path lib = tw::test::fake_steam_api_path();
    auto worker = start(lib, parent.pid());

    ASSERT_TRUE(wait_calls("run_callbacks", 3)) << worker->stderr_text();
    EXPECT_FALSE(worker->wait_for(0ms)) << "a watched worker keeps running while its parent lives";

    // Scratch folder: the AppID file without a line end, a byte copy of the library.
    EXPECT_EQ(tw::test::read_file(scratch() / "steam_appid.txt"), appid_);
    EXPECT_EQ(tw::test::read_file(scratch() / tw::test::steam_api_name()),
              tw::test::read_file(lib));
    // The debug log has the worker's one line.
    EXPECT_NE(tw::test::read_file(debug_log())
                  .find("] worker: AppID " + appid_ + " SteamAPI 初始化成功（SteamAPI_Init）\n"),
              std::string::npos);

    parent.kill();
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(worker->wait_for(10s), 0);
    const auto took = std::chrono::steady_clock::now() - killed;
    EXPECT_LT(took, 3s) << "the worker notices its parent's end within about a second";
    EXPECT_EQ(worker->stderr_text(), "idle worker ready: SteamAPI_Init\n");

    const auto calls = read_calls(calls_file());
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls.front().name, "init");
    EXPECT_EQ(calls.back().name, "shutdown");
    EXPECT_EQ(count(calls, "init"), 1u);
    EXPECT_EQ(count(calls, "shutdown"), 1u);
    for (const auto& c : calls)
        EXPECT_EQ(c.appid, appid_) << "the library read the AppID from steam_appid.txt";
    // The first pump straight after init, then one per second: never faster.
    EXPECT_LT(calls[1].us - calls[0].us, 1000000u);
    for (std::size_t i = 2; i + 1 < calls.size(); ++i) {
        EXPECT_GE(calls[i].us - calls[i - 1].us, 900000u);
        EXPECT_LT(calls[i].us - calls[i - 1].us, 3000000u);
    }
}

// Each generation of the library through the entry point it has: the
// current one's SteamAPI_InitFlat before its SteamAPI_InitSafe, the older
// one's SteamAPI_Init; then pumping, and the shutdown at the parent's end.
TEST_F(Worker, EachLibraryGenerationIsInitialisedThroughItsOwnEntryPoint) {
    struct Case {
        FakeSteamApi variant;
        std::string entry;  // the export used
        std::string call;   // how the stand-in records it
    };
    const Case cases[] = {
        {FakeSteamApi::complete, "SteamAPI_Init", "init"},
        {FakeSteamApi::flat, "SteamAPI_InitFlat", "init_flat"},
        {FakeSteamApi::safe_only, "SteamAPI_InitSafe", "init_safe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::error_code ec;
        fs::remove_all(scratch(), ec);
        fs::remove(calls_file(), ec);
        Child parent(tw::test::sleeper_path(), {});
        ASSERT_TRUE(parent.started());
        auto worker = start(tw::test::fake_steam_api_path(c.variant), parent.pid());
        ASSERT_TRUE(wait_calls("run_callbacks", 2)) << worker->stderr_text();
        EXPECT_NE(
            tw::test::read_file(debug_log())
                .find("] worker: AppID " + appid_ + " SteamAPI 初始化成功（" + c.entry + "）\n"),
            std::string::npos);
        parent.kill();
        EXPECT_EQ(worker->wait_for(10s), 0);
        EXPECT_EQ(worker->stderr_text(), "idle worker ready: " + c.entry + "\n");
        const auto calls = read_calls(calls_file());
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, c.call) << "exactly one init call, before any pump";
        EXPECT_EQ(calls.front().appid, appid_);
        for (const char* other : {"init", "init_flat", "init_safe", "init_internal"})
            EXPECT_EQ(count(calls, other), other == c.call ? 1u : 0u) << other;
        EXPECT_EQ(calls.back().name, "shutdown");
        EXPECT_EQ(count(calls, "shutdown"), 1u);
    }
}

// What a failed SteamAPI_InitFlat leaves in its message buffer becomes the
// reason in the error text: its first line, valid UTF-8, bounded; the result
// code when the library wrote nothing.
TEST_F(Worker, AFailedInitFlatGivesTheLibrarysOwnReason) {
    const std::string prefix = "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）: ";
    struct Case {
        const char* what;
        std::string code;
        std::optional<std::string> message;  // the buffer's bytes; nullopt: untouched
        std::string reason;
    };
    const std::string path = "Failed to load module '/home/u/.steam/sdk64/steamclient.so'";
    const Case cases[] = {
        {"failed", "1", path, path},
        {"no client", "2", "No Steam client running", "No Steam client running"},
        {"version mismatch", "3", "Steam client is out of date", "Steam client is out of date"},
        {"first line only, trimmed", "1", "\n  \r\n\tline one  \r\nline two\n", "line one"},
        {"invalid UTF-8 replaced", "1", "bad \xC3\x28 byte", "bad \xEF\xBF\xBD( byte"},
        {"no terminator in the whole buffer", "1", std::string(1500, 'a'),
         std::string(400, 'a') + "…"},
        {"long CJK cut between characters", "1",
         [] {
             std::string t;
             for (int i = 0; i < 200; ++i) t += "错";
             return t;
         }(),
         [] {
             std::string t;
             for (int i = 0; i < 133; ++i) t += "错";  // 399 bytes: the 134th would pass 400
             return t + "…";
         }()},
        {"empty message, known code", "2", "",
         "SteamAPI_InitFlat 返回 2（找不到正在运行的 Steam 客户端）"},
        {"untouched buffer, known code", "3", std::nullopt,
         "SteamAPI_InitFlat 返回 3（Steam 客户端版本与 Steamworks 库不符）"},
        {"unknown code", "7", std::nullopt, "SteamAPI_InitFlat 返回 7"},
        {"negative code", "-1", "   ", "SteamAPI_InitFlat 返回 -1"},
    };
    const fs::path message_file = dir_ / "message.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(calls_file(), ec);
        fs::remove(message_file, ec);
        std::vector<EnvChange> env = {{"TW_FAKE_STEAM_INIT_RESULT", c.code}};
        if (c.message) {
            tw::test::write_file(message_file, *c.message);
            env.push_back({"TW_FAKE_STEAM_INIT_MESSAGE", message_file.string()});
        }
        auto worker = start(tw::test::fake_steam_api_path(FakeSteamApi::flat), 0, env);
        EXPECT_EQ(worker->wait_for(20s), 1);
        EXPECT_EQ(worker->stderr_text(), "idle worker error: " + prefix + c.reason + "\n");
        const auto calls = read_calls(calls_file());
        EXPECT_EQ(count(calls, "init_flat"), 1u);
        EXPECT_EQ(count(calls, "init_safe"), 0u) << "no second attempt through another export";
        EXPECT_EQ(count(calls, "run_callbacks") + count(calls, "shutdown"), 0u);
    }
}

TEST_F(Worker, AFailedInitSafeNamesItself) {
    auto worker = start(tw::test::fake_steam_api_path(FakeSteamApi::safe_only), 0,
                        {{"TW_FAKE_STEAM_INIT", "fail"}});
    EXPECT_EQ(worker->wait_for(20s), 1);
    EXPECT_EQ(worker->stderr_text(),
              "idle worker error: SteamAPI_Init 失败（Steam 客户端未运行或未登录？）: "
              "SteamAPI_InitSafe 返回 false\n");
    EXPECT_EQ(count(read_calls(calls_file()), "run_callbacks"), 0u);
}

// The Steamworks redistributable of the test dependency (npm steamworks.js,
// installed by scripts/test.sh).
fs::path real_steam_api() {
#ifdef _WIN32
    return tw::path_from_utf8(TW_STEAMWORKS_DIST) / "win64" / "steam_api64.dll";
#else
    return tw::path_from_utf8(TW_STEAMWORKS_DIST) / "linux64" / "libsteam_api.so";
#endif
}

// A real library of the current generation with no Steam client: the worker
// gets past the look-ups, and the library's own reason ends its error.
TEST_F(Worker, TheRealLibraryWithoutAClientGivesItsOwnReason) {
    const fs::path lib = real_steam_api();
    if (!fs::exists(lib)) {
        GTEST_SKIP() << lib.string()
                     << " is missing: install the test dependency with "
                        "\"npm ci --prefix tests/steamworks\" (scripts/test.sh does)";
    }
#ifdef _WIN32
    // No SteamPath in the registry, whatever other tests left.
    tw::test::SteamFolderFixture none(std::nullopt);
    const std::string reason = "Could not determine Steam client install directory.";
    auto worker = start(lib, 0);
#else
    // A home of its own: the user's ~/.steam never matters.
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    const std::string reason =
        "Failed to load module '" + (home / ".steam/sdk64/steamclient.so").string() + "'";
    auto worker = start(lib, 0, {{"HOME", home.string()}});
#endif
    EXPECT_EQ(worker->wait_for(60s), 1);
    const std::string err = worker->stderr_text();
    const std::size_t at = err.rfind("idle worker error: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(
        err.substr(at),
        "idle worker error: SteamAPI_Init 失败（Steam 客户端未运行或未登录？）: " + reason + "\n");
}

TEST_F(Worker, LaterStartRewritesTheAppIdFileAndReusesTheCopy) {
    // What an earlier run left: a longer AppID file and the library copy.
    tw::test::write_file(scratch() / "steam_appid.txt", "12345678901234567890\r\n");
    fs::copy_file(tw::test::fake_steam_api_path(), scratch() / tw::test::steam_api_name());

    Child parent(tw::test::sleeper_path(), {});
    // The library path names nothing now: only the existing copy can load.
    auto worker = start(dir_ / "gone" / tw::test::steam_api_name(), parent.pid());
    ASSERT_TRUE(wait_calls("run_callbacks", 1)) << worker->stderr_text();
    EXPECT_EQ(tw::test::read_file(scratch() / "steam_appid.txt"), appid_);
    parent.kill();
    EXPECT_EQ(worker->wait_for(10s), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "no leftovers of a copy: " << ::testing::PrintToString(names);
}

TEST_F(Worker, ParentThatCannotBeOpenedMeansPumpingUntilKilled) {
#ifdef _WIN32
    const std::uint32_t gone = 0;  // never a process that can be opened (wine reuses IDs at once)
#else
    std::uint32_t gone = 0;
    {
        Child ended(tw::test::sleeper_path(), {"0"});
        ASSERT_EQ(ended.wait_for(10s), 0);
        gone = ended.pid();
    }
#endif
    auto worker = start(tw::test::fake_steam_api_path(), gone);
    ASSERT_TRUE(wait_calls("run_callbacks", 3)) << worker->stderr_text();
    EXPECT_FALSE(worker->wait_for(0ms));
    worker->kill();
    const auto calls = read_calls(calls_file());
    EXPECT_EQ(count(calls, "shutdown"), 0u);
    for (std::size_t i = 2; i < calls.size(); ++i)
        EXPECT_GE(calls[i].us - calls[i - 1].us, 900000u);
}

// Sets environment variables of this process (for children started with
// platform::start_process) and restores them when it goes.
class ScopedEnv {
  public:
    explicit ScopedEnv(const std::vector<EnvChange>& changes) {
        for (const auto& [name, value] : changes) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            set(name, value);
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
        _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
#endif
    }
    std::vector<EnvChange> saved_;
};

// The engine's way of starting a worker: standard error into a pipe that
// only the process object reads. A library that writes far more than a pipe
// holds at every call must not stall the pump, and the last line survives.
TEST_F(Worker, AChattyLibraryNeverBlocksThePumpAndItsLastLineIsKept) {
    constexpr long kPerCall = 1 << 20;
    auto env = env_;
    env.push_back({"TW_FAKE_STEAM_STDERR", std::to_string(kPerCall)});
    ScopedEnv scoped(env);
    Child parent(tw::test::sleeper_path(), {});
    ASSERT_TRUE(parent.started());
    auto worker = tw::platform::start_process(
        tw::test::tarn_wick_path(),
        {"--idle-worker", appid_, "", tw::path_to_utf8(tw::test::fake_steam_api_path()),
         std::to_string(parent.pid())});
    ASSERT_TRUE(worker.ok()) << worker.error();
    EXPECT_TRUE(wait_calls("run_callbacks", 3)) << "the pump stalled on a full pipe";
    parent.kill();
    std::optional<int> code;
    ASSERT_TRUE(tw::test::eventually([&] { return (code = worker->try_wait()).has_value(); }));
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(count(read_calls(calls_file()), "shutdown"), 1u);
    worker->drain_stderr();
    EXPECT_EQ(worker->last_stderr_line(), std::string(kPerCall % 100, 'x'));
}

#ifndef _WIN32
// The application ends (and with it the read end of the worker's error
// pipe) while the library still writes to standard error: the worker must
// go on and shut the library down instead of dying of SIGPIPE.
TEST_F(Worker, AClosedErrorPipeDoesNotKillTheWorker) {
    auto env = env_;
    env.push_back({"TW_FAKE_STEAM_STDERR", "100"});
    ScopedEnv scoped(env);
    Child parent(tw::test::sleeper_path(), {});
    ASSERT_TRUE(parent.started());
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> args = {tw::test::tarn_wick_path().string(),
                                     "--idle-worker",
                                     appid_,
                                     "",
                                     tw::test::fake_steam_api_path().string(),
                                     std::to_string(parent.pid())};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(wait_calls("run_callbacks", 1));
    ::close(fds[0]);  // the application has gone
    ASSERT_TRUE(wait_calls("run_callbacks", 2)) << "writes after the reader's end killed it";
    parent.kill();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(count(read_calls(calls_file()), "shutdown"), 1u);
}
#endif

struct FailureCase {
    const char* what;
    FakeSteamApi variant;
    std::vector<EnvChange> env;
    std::string text;  // the whole error text after "idle worker error: ", or its start when prefix
    bool prefix;
    bool init_called;
};

TEST_F(Worker, EachFailureEndsWithItsTextAndExitCodeOne) {
    const std::string name = tw::test::steam_api_name();
    const std::vector<FailureCase> cases = {
        {"no SteamAPI_Init", FakeSteamApi::no_init, {}, "找不到 SteamAPI_Init 导出", false, false},
        {"no SteamAPI_Shutdown",
         FakeSteamApi::no_shutdown,
         {},
         "找不到 SteamAPI_Shutdown 导出",
         false,
         false},
        {"no SteamAPI_RunCallbacks",
         FakeSteamApi::no_run_callbacks,
         {},
         "找不到 SteamAPI_RunCallbacks 导出",
         false,
         false},
        {"init fails",
         FakeSteamApi::complete,
         {{"TW_FAKE_STEAM_INIT", "fail"}},
         "SteamAPI_Init 失败（Steam 客户端未运行或未登录？）",
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(scratch(), ec);
        fs::remove(calls_file(), ec);
        const std::string before = tw::test::read_file(debug_log());
        auto worker = start(tw::test::fake_steam_api_path(c.variant), 0, c.env);
        EXPECT_EQ(worker->wait_for(20s), 1);
        EXPECT_EQ(worker->stderr_text(), "idle worker error: " + c.text + "\n");
        EXPECT_EQ(count(read_calls(calls_file()), "init"), c.init_called ? 1u : 0u);
        EXPECT_EQ(count(read_calls(calls_file()), "run_callbacks"), 0u);
        // The scratch folder stays with both files; no debug-log line.
        EXPECT_EQ(tw::test::read_file(scratch() / "steam_appid.txt"), appid_);
        EXPECT_TRUE(fs::is_regular_file(scratch() / name));
        EXPECT_EQ(tw::test::read_file(debug_log()).find("AppID " + appid_),
                  before.find("AppID " + appid_));
    }
}

TEST_F(Worker, FilesThatCannotBeMadeOrLoaded) {
    const std::string name = tw::test::steam_api_name();
    struct Case {
        const char* what;
        std::function<fs::path()> prepare;  // returns the library path
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"library path names nothing", [&] { return dir_ / "nothing" / name; },
         "复制 " + name + " 失败: "},
        {"library is not a library",
         [&] {
             tw::test::write_file(dir_ / "text" / name, "not a library");
             return dir_ / "text" / name;
         },
         "加载 " + name + " 失败: "},
        {"steam_appid.txt is a folder",
         [&] {
             fs::create_directories(scratch() / "steam_appid.txt");
             return tw::test::fake_steam_api_path();
         },
         "写 steam_appid.txt 失败: "},
#ifndef _WIN32
        {"library path is a FIFO without a writer",
         [&] {
             fs::create_directories(dir_ / "fifo");
             ::mkfifo((dir_ / "fifo" / name).c_str(), 0600);
             return dir_ / "fifo" / name;
         },
         "复制 " + name + " 失败: "},
        {"library path links to /dev/zero",
         [&] {
             fs::create_directories(dir_ / "zero");
             fs::create_symlink("/dev/zero", dir_ / "zero" / name);
             return dir_ / "zero" / name;
         },
         "复制 " + name + " 失败: "},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(scratch(), ec);
        const fs::path lib = c.prepare();
        auto worker = start(lib, 0);
        EXPECT_EQ(worker->wait_for(20s), 1);
        const std::string err = worker->stderr_text();
        EXPECT_EQ(err.rfind("idle worker error: " + c.prefix, 0), 0u) << err;
        EXPECT_GT(err.size(), ("idle worker error: " + c.prefix + "\n").size())
            << "the system's text follows";
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        if (c.prefix.rfind("复制", 0) == 0) {
            // A failed copy leaves no partial file that a later start would take.
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(scratch()))
                left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"steam_appid.txt"});
        }
    }
}

TEST_F(Worker, ScratchFolderThatCannotBeCreatedGivesTheSystemTextAlone) {
    tw::test::write_file(dir_ / "file", "x");
#ifdef _WIN32
    std::vector<EnvChange> env = {{"TMP", (dir_ / "file" / "sub").string()},
                                  {"TEMP", (dir_ / "file" / "sub").string()}};
#else
    std::vector<EnvChange> env = {{"XDG_RUNTIME_DIR", std::nullopt},
                                  {"XDG_CACHE_HOME", (dir_ / "file" / "sub").string()}};
#endif
    auto worker = start(tw::test::fake_steam_api_path(), 0, env);
    EXPECT_EQ(worker->wait_for(20s), 1);
    const std::string err = worker->stderr_text();
    ASSERT_EQ(err.rfind("idle worker error: ", 0), 0u) << err;
    const std::string text = err.substr(19);
    EXPECT_GT(text.size(), 1u);
#ifndef _WIN32
    EXPECT_EQ(text, std::generic_category().message(ENOTDIR) + "\n");
#endif
    for (const char* other : {"写 ", "复制 ", "加载 ", "找不到 ", "SteamAPI"}) {
        EXPECT_NE(text.rfind(other, 0), 0u) << "no prefix: " << text;
    }
}

#ifndef _WIN32
// Linux: the scratch folder is per user and private, never in the shared /tmp.
TEST_F(Worker, LinuxScratchFolderIsPrivateAndAForeignOneIsRefused) {
    Child parent(tw::test::sleeper_path(), {});
    // Without XDG_RUNTIME_DIR the folder goes below the cache folder.
    auto worker =
        start(tw::test::fake_steam_api_path(), parent.pid(),
              {{"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", (dir_ / "cache").string()}});
    ASSERT_TRUE(wait_calls("init", 1)) << worker->stderr_text();
    const fs::path folder = dir_ / "cache" / ("TarnWick_worker_" + appid_);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    parent.kill();
    EXPECT_EQ(worker->wait_for(10s), 0);

    // A link planted in the folder's place is refused, and nothing is written through it.
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, scratch());
    auto refused = start(tw::test::fake_steam_api_path(), 0);
    EXPECT_EQ(refused->wait_for(20s), 1);
    EXPECT_EQ(refused->stderr_text(),
              "idle worker error: " + scratch().string() + " 不属于当前用户，拒绝使用\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A folder that belongs to another user (only root can make one).
    if (::geteuid() == 0) {
        fs::remove(scratch());
        fs::create_directories(scratch());
        ASSERT_EQ(::chown(scratch().c_str(), 65534, 65534), 0);
        auto foreign = start(tw::test::fake_steam_api_path(), 0);
        EXPECT_EQ(foreign->wait_for(20s), 1);
        EXPECT_NE(foreign->stderr_text().find("不属于当前用户"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(scratch()));
    }
}
#endif

// ---- find_steam_api_dll / walk ---------------------------------------------

TEST(FindSteamApi, DepthFiveIsFoundAndDepthSixIsNot) {
    tw::test::SteamTree five;
    const auto hit = five.add_library("1/2/3/4/5");
    EXPECT_EQ(tw::find_steam_api_dll(five.root()), hit);

    tw::test::SteamTree six;
    six.add_library("1/2/3/4/5/6");
    EXPECT_EQ(tw::find_steam_api_dll(six.root()), std::nullopt);
}

TEST(FindSteamApi, AFoldersOwnFileComesBeforeItsSubfolders) {
    tw::test::SteamTree steam;
    // Subfolders whose names sort before and after the file's name.
    steam.add_library("Game/a");
    steam.add_library("Game/zz");
    const auto own = steam.add_library("Game");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), own);
}

TEST(FindSteamApi, NamesCompareByteForByteAndFoldersAreSearchedNotTaken) {
    const std::string name = tw::test::steam_api_name();
    std::string upper = name;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    tw::test::SteamTree steam;
    steam.add_library("A", upper);
    steam.add_library("B", name + ".bak");
    fs::create_directories(steam.common() / "C" / name / "empty");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), std::nullopt);

    const auto inside = steam.add_library("C/" + name);  // a file inside the folder of that name
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), inside);
}

TEST(FindSteamApi, NoCommonFolderOrEmptySteamPath) {
    tw::test::TempDir empty;
    EXPECT_EQ(tw::find_steam_api_dll(empty.path()), std::nullopt);
    tw::test::write_file(empty / "steamapps/common", "a file, not a folder");
    EXPECT_EQ(tw::find_steam_api_dll(empty.path()), std::nullopt);

    // An empty Steam folder: steamapps/common below the current directory.
    tw::test::SteamTree steam;
    steam.add_library("Game");
    const fs::path old = fs::current_path();
    fs::current_path(steam.root());
    const auto found = tw::find_steam_api_dll(fs::path());
    fs::current_path(old);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->generic_string(), "steamapps/common/Game/" + tw::test::steam_api_name());
}

// ---- every library folder ------------------------------------------------

// Steam's libraryfolders.vdf in the Steam folder, naming these libraries.
void list_libraries(const tw::test::SteamTree& steam, const std::vector<fs::path>& libraries) {
    tw::test::SteamLibrary(steam.root()).library_folders(libraries);
}

TEST(FindSteamApi, ALibraryInASecondLibraryFolderIsFound) {
    tw::test::SteamTree steam, second;
    steam.add_library("Game", "not-the-library");
    const auto lib = second.add_library("Game/bin");
    list_libraries(steam, {second.root()});
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);

    // Also when the Steam folder holds no games folder at all.
    fs::remove_all(steam.common());
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);
}

TEST(FindSteamApi, TheSteamFolderComesFirstThenTheLibrariesInFileOrder) {
    tw::test::SteamTree steam, second, third;
    const auto in_steam = steam.add_library("1/2/3/4/5");  // deep, but in the Steam folder
    const auto in_second = second.add_library("Game");
    const auto in_third = third.add_library("Game");
    list_libraries(steam, {third.root(), second.root()});
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), in_steam);

    fs::remove(in_steam);
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), in_third);

    // The depth rule holds in each library: six levels down is not found.
    fs::remove(in_third);
    fs::remove(in_second);
    second.add_library("1/2/3/4/5/6");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), std::nullopt);
}

// The real folders that the search listed more than once.
std::vector<std::string> listed_twice(const tw::SteamApiSearch& search) {
    std::vector<std::string> seen, twice;
    for (const auto& folder : search.listed()) {
        std::string real = fs::canonical(folder).generic_string();
        if (std::find(seen.begin(), seen.end(), real) != seen.end())
            twice.push_back(real);
        else
            seen.push_back(real);
    }
    return twice;
}

std::size_t times_listed(const tw::SteamApiSearch& search, const fs::path& folder) {
    const fs::path real = fs::canonical(folder);
    std::size_t n = 0;
    for (const auto& f : search.listed()) n += fs::canonical(f) == real;
    return n;
}

TEST(FindSteamApi, ALibraryListedTwiceIsSearchedOnce) {
    tw::test::SteamTree steam, second;
    fs::create_directories(second.common() / "Game" / "bin");
    // The Steam folder itself is listed in the file too, as Steam writes it.
    list_libraries(steam, {second.root(), second.root(), steam.root()});
    tw::SteamApiSearch search;
    EXPECT_EQ(search.run(steam.root()), std::nullopt);
    EXPECT_EQ(times_listed(search, second.common()), 1u);
    EXPECT_EQ(times_listed(search, second.common() / "Game" / "bin"), 1u);
    EXPECT_EQ(times_listed(search, steam.common()), 1u);
    EXPECT_THAT(listed_twice(search), ::testing::IsEmpty());
}

#ifndef _WIN32
TEST(FindSteamApi, ALibraryReachedThroughALinkIsSearchedOnce) {
    tw::test::SteamTree steam, second;
    fs::create_directories(second.common() / "Game" / "bin");
    tw::test::TempDir links;
    fs::create_directory_symlink(second.root(), links / "second");
    // The same library by its own path and through the link.
    list_libraries(steam, {second.root(), links / "second"});
    tw::SteamApiSearch search;
    EXPECT_EQ(search.run(steam.root()), std::nullopt);
    EXPECT_EQ(times_listed(search, second.common()), 1u);
    EXPECT_THAT(listed_twice(search), ::testing::IsEmpty());

    // A library only through the link: found by the linked path.
    list_libraries(steam, {links / "second"});
    second.add_library("Game/bin");
    auto found = tw::find_steam_api_dll(steam.root());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(fs::canonical(*found),
              fs::canonical(second.common() / "Game/bin" / tw::test::steam_api_name()));
}

// A folder that one library's games folder links into another's is listed
// once in the whole search, not once per library.
TEST(FindSteamApi, AFolderSharedByTwoLibrariesIsListedOnce) {
    tw::test::SteamTree steam, second, third;
    fs::create_directories(second.common() / "Game" / "a" / "b");
    fs::create_directory_symlink(second.common() / "Game", third.common() / "Shared");
    list_libraries(steam, {second.root(), third.root()});
    tw::SteamApiSearch search;
    EXPECT_EQ(search.run(steam.root()), std::nullopt);
    EXPECT_EQ(times_listed(search, second.common() / "Game" / "a" / "b"), 1u);
    EXPECT_EQ(times_listed(search, third.common()), 1u);
    EXPECT_THAT(listed_twice(search), ::testing::IsEmpty());
}
#endif

#ifndef _WIN32
// Links that lead back up the tree: each real folder is listed once, so the
// search ends at once instead of going round every way the links allow.
TEST(FindSteamApi, LinksToFoldersAlreadySearchedAreNotFollowedAgain) {
    tw::test::SteamTree steam;
    for (int i = 0; i < 12; ++i) {
        fs::create_directory_symlink(".", steam.common() / ("dot" + std::to_string(i)));
        fs::create_directory_symlink("..", steam.common() / ("up" + std::to_string(i)));
    }
    auto search =
        std::async(std::launch::async, [&] { return tw::find_steam_api_dll(steam.root()); });
    ASSERT_EQ(search.wait_for(20s), std::future_status::ready) << "the search goes round the links";
    EXPECT_EQ(search.get(), std::nullopt);

    // With a library present the links change nothing either.
    const auto lib = steam.add_library("Game/bin");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);
}

// A folder first reached the long way round (through a link, at the depth
// limit) is searched again when a shorter way leads to it, so the depth rule
// finds what it found without links.
TEST(FindSteamApi, AShorterWayToAFolderSearchesItAgain) {
    tw::test::SteamTree steam;
    const auto lib = steam.add_library("x/y/z");
    // Several long ways, so that at least one is listed before "x".
    for (const char* top : {"a", "b", "c", "d", "e", "f"}) {
        fs::create_directories(steam.common() / top / "1" / "2" / "3");
        fs::create_directory_symlink(steam.common() / "x",
                                     steam.common() / top / "1" / "2" / "3" / "x");
    }
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);
}

// Entries that cannot be read (a link loop, a dangling link) are passed over
// and the listing goes on.
TEST(FindSteamApi, UnreadableEntriesAreSkipped) {
    tw::test::SteamTree steam;
    fs::create_symlink("loop2", steam.common() / "loop1");
    fs::create_symlink("loop1", steam.common() / "loop2");
    fs::create_symlink("nowhere", steam.common() / "dangling");
    fs::create_symlink("loop1", steam.common() / tw::test::steam_api_name());
    const auto lib = steam.add_library("Game");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);
}
#endif

#ifdef _WIN32
TEST(FindSteamApi, WindowsKnownLocationsComeFirstAndOnlyNeedToExist) {
    tw::test::SteamTree steam;
    steam.add_library("Shallow");
    const auto l4d2 = steam.add_library("Left 4 Dead 2/bin");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), l4d2);

    // The first location wins over the second; a folder there counts.
    const fs::path first =
        steam.common() /
        "EscapeTheBackrooms/Engine/Binaries/ThirdParty/Steamworks/Steamv153/Win64/steam_api64.dll";
    fs::create_directories(first);
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), first);

    // At a known location the letter case does not matter (existence only).
    tw::test::SteamTree other;
    other.add_library("Left 4 Dead 2/bin", "STEAM_API64.DLL");
    auto found = tw::find_steam_api_dll(other.root());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename().string(), "steam_api64.dll");
}
#else
TEST(FindSteamApi, LinuxSkipsKnownWindowsLocationsAndLibrariesThatCannotLoad) {
    tw::test::SteamTree steam;
    steam.add_library("Left 4 Dead 2/bin", "steam_api64.dll");
    // A 32-bit library (as games ship in linux32/) and a non-library of the
    // right name come first in the walk and are passed over.
    std::string elf32(52, '\0');
    elf32.replace(0, 7,
                  "\x7f"
                  "ELF\x01\x01\x01");
    elf32[16] = 3;  // ET_DYN
    elf32[18] = 3;  // EM_386
    steam.add_file("Game/" + tw::test::steam_api_name(), elf32);
    steam.add_file("Game/x/" + tw::test::steam_api_name(), "text");
    const auto good = steam.add_library("Game/x/linux64");
    EXPECT_EQ(tw::find_steam_api_dll(steam.root()), good);
}
#endif

}  // namespace
