// The program's side of the window shell: the start-up routine, the command
// handler hookup and the tray, window and single-instance handlers, against
// a stand-in shell that records what it is asked to do.
#include "app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "fixture.h"
#include "messages.h"

namespace {

struct TrayItem {
    std::string id, label;
    int click;
    bool operator==(const TrayItem&) const = default;
};

// The stand-in shell: every operation appends a line to `calls`; calls for
// the main thread wait in `main_calls` until pump() runs them.
struct FakeShell {
    std::vector<std::string> calls;
    std::vector<TrayItem> tray;
    bool tray_fails = false;
    bool tray_host = true;
    bool window_shown = true;
    tw_shell_ops ops{};
    std::mutex main_mutex;
    std::vector<std::function<void()>> main_calls;

    // What is still waiting runs (and frees its argument); an application
    // that is gone by then ignores it.
    ~FakeShell() { pump(); }

    std::size_t waiting() {
        std::lock_guard lock(main_mutex);
        return main_calls.size();
    }

    void pump() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(main_mutex);
            due.swap(main_calls);
        }
        for (auto& f : due) f();
    }

    FakeShell() {
        ops.shell = this;
        ops.show_window = [](void* s) {
            self(s).calls.push_back("show");
            self(s).window_shown = true;
        };
        ops.focus_window = [](void* s) { self(s).calls.push_back("focus"); };
        ops.hide_window = [](void* s) {
            self(s).calls.push_back("hide");
            self(s).window_shown = false;
        };
        ops.exit_app = [](void* s, int code) {
            self(s).calls.push_back("exit " + std::to_string(code));
        };
        ops.allow_asset_root = [](void* s, const char* folder) {
            self(s).calls.push_back(std::string("allow ") + folder);
            return 0;
        };
        ops.create_tray = [](void* s, const tw_shell_tray_item* items, size_t n,
                             tw_shell_sink error, void* ctx) -> int {
            auto& f = self(s);
            f.calls.push_back("tray");
            if (f.tray_fails) {
                const std::string why = "no status area";
                error(ctx, why.data(), why.size());
                return 1;
            }
            for (size_t i = 0; i < n; ++i) {
                f.tray.push_back({items[i].id, items[i].label, items[i].activate_on_click});
            }
            return 0;
        };
        ops.hook_close = [](void* s) { self(s).calls.push_back("hook_close"); };
        ops.set_tray_status = [](void* s, const char* text) {
            self(s).calls.push_back(std::string("status ") + text);
        };
        ops.set_tray_item_enabled = [](void* s, const char* id, int on) {
            self(s).calls.push_back(std::string("item ") + id + (on ? " on" : " off"));
        };
        ops.set_tray_item_label = [](void* s, const char* id, const char* label) {
            self(s).calls.push_back(std::string("label ") + id + " " + label);
            for (auto& item : self(s).tray)
                if (item.id == id) item.label = label;
        };
        ops.tray_available = [](void* s) { return self(s).tray_host ? 1 : 0; };
        ops.notify = [](void* s, const char* id, const char*, const char*) {
            self(s).calls.push_back(std::string("notify ") + id);
            return 0;
        };
        ops.window_visible = [](void* s) { return self(s).window_shown ? 1 : 0; };
        ops.run_on_main = [](void* s, void (*fn)(void*), void* ctx) {
            std::lock_guard lock(self(s).main_mutex);
            self(s).main_calls.push_back([fn, ctx] { fn(ctx); });
        };
    }
    static FakeShell& self(void* s) { return *static_cast<FakeShell*>(s); }
};

// Startup with a sandbox HOME (Linux: the data folder and ~/.steam/steam
// live there), so that no real configuration or Steam folder is touched.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef _WIN32
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            saved_.push_back({v, old ? std::optional<std::string>(old) : std::nullopt});
        }
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
#endif
    }
    void TearDown() override {
#ifndef _WIN32
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
#endif
    }

    tw::test::TempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AppTest, StartupBuildsTrayThenHooksCloseAndServesCommands) {
    FakeShell shell;
    tw::Application app;
    EXPECT_FALSE(app.invoke("get_status", "{}").ok())
        << "no command may run before the start-up routine";

    ASSERT_TRUE(app.startup(shell.ops).ok());
    EXPECT_EQ(shell.tray, (std::vector<TrayItem>{{"start", "开始挂机", 0},
                                                 {"stop", "停止挂机", 0},
                                                 {"show", "打开控制台", 1},
                                                 {"quit", "退出", 0}}));
    // The tray shows its status at once, before the close is hooked;
    // "开始挂机" can be chosen when a saved selection exists (Windows: the
    // user's own data folder).
    auto saved = nlohmann::json::parse(app.invoke("get_status", "{}").value(), nullptr, false);
    const std::vector<std::string> after_tray = {
        "tray", "status Tarn Wick · 未开始",
        saved["selected"].empty() ? "item start off" : "item start on", "item stop off",
        "hook_close"};
    ASSERT_GE(shell.calls.size(), after_tray.size());
    EXPECT_EQ(std::vector<std::string>(shell.calls.end() - after_tray.size(), shell.calls.end()),
              after_tray);

    auto status = app.invoke("get_status", "{}");
    ASSERT_TRUE(status.ok()) << status.error();
    auto json = nlohmann::json::parse(status.value(), nullptr, false);
    ASSERT_TRUE(json.is_object());
    EXPECT_TRUE(json.contains("steamRunning"));
    EXPECT_FALSE(app.invoke("nope", "{}").ok());
}

TEST_F(AppTest, TrayFailureIsFatalAndLeavesTheWindowAlone) {
    FakeShell shell;
    shell.tray_fails = true;
    tw::Application app;
    auto result = app.startup(shell.ops);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("no status area"), std::string::npos) << result.error();
    EXPECT_EQ(app.startup_error(), result.error());
    EXPECT_EQ(shell.calls.back(), "tray") << "the close handler is not hooked after a failure";
}

#ifndef _WIN32
TEST_F(AppTest, SteamFolderJoinsTheAllowListAndConfigurationReachesTheState) {
    const auto steam = home_ / ".local/share/Steam";
    std::filesystem::create_directories(steam / "steamapps");
    std::filesystem::create_directories(home_ / ".steam");
    std::filesystem::create_symlink(steam, home_ / ".steam/steam");
    tw::Config config;
    config.selected = {30, 10, 30};
    config.favorites = {7};
    ASSERT_TRUE(tw::save_config(config).ok());

    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    EXPECT_EQ(shell.calls.front(), "allow " + steam.string());

    auto json = nlohmann::json::parse(app.invoke("get_status", "{}").value(), nullptr, false);
    EXPECT_EQ(json["selected"], nlohmann::json({30, 10, 30}));
    EXPECT_EQ(json["favorites"], nlohmann::json({7}));
}

TEST_F(AppTest, WithoutSteamFolderTheAllowListStaysEmpty) {
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    for (const auto& c : shell.calls) EXPECT_NE(c.rfind("allow", 0), 0u) << c;
}
#endif

// Started into the tray: where no tray host shows the icon after the wait,
// the window comes up; with a host, or with the window already up, nothing.
TEST_F(AppTest, HiddenStartWithoutTrayHostShowsTheWindow) {
    struct Case {
        const char* what;
        bool start_hidden;
        bool tray_host;
        bool window_shown;
        bool shown_after;
    };
    const Case cases[] = {
        {"hidden, no tray host", true, false, false, true},
        {"hidden, a tray host", true, true, false, false},
        {"not hidden, no tray host", false, false, false, false},
        {"hidden, window shown meanwhile", true, false, true, false},
    };
    for (const auto& c : cases) {
        FakeShell shell;
        shell.tray_host = c.tray_host;
        shell.window_shown = c.window_shown;
        tw::Application app(tw::AppStartOptions{c.start_hidden, std::chrono::milliseconds(50)});
        ASSERT_TRUE(app.startup(shell.ops).ok()) << c.what;
        shell.calls.clear();
        bool shown = false;
        for (int i = 0; i < 40 && !shown; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shell.pump();
            shown = std::find(shell.calls.begin(), shell.calls.end(), "show") != shell.calls.end();
        }
        EXPECT_EQ(shown, c.shown_after) << c.what;
        if (c.shown_after) {
            EXPECT_TRUE(std::find(shell.calls.begin(), shell.calls.end(), "focus") !=
                        shell.calls.end())
                << c.what;
        }
    }
}

TEST_F(AppTest, TrayWindowAndSecondStartHandlers) {
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());

    struct Case {
        std::string id;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"show", {"show", "focus"}},
        {"quit", {"exit 0"}},
        {"Show", {}},
        {"QUIT", {}},
        {"quit ", {}},
        {"", {}},
        {"hide", {}},
    };
    for (const auto& c : cases) {
        shell.calls.clear();
        app.on_tray_menu(c.id);
        EXPECT_EQ(shell.calls, c.expected) << "tray item \"" << c.id << "\"";
    }

    shell.calls.clear();
    EXPECT_TRUE(app.on_close_requested());
    EXPECT_EQ(shell.calls, std::vector<std::string>{"hide"});

    // Without a tray to come back from, closing the window ends the program.
    shell.tray_host = false;
    shell.calls.clear();
    EXPECT_TRUE(app.on_close_requested());
    EXPECT_EQ(shell.calls, std::vector<std::string>{"exit 0"});
    shell.tray_host = true;

    shell.calls.clear();
    app.on_second_instance();
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "focus"}));
}

#ifndef _WIN32
// The tray's "开始挂机" follows the saved selection, and goes the page's way:
// the engine answers it in the run log (here without a Steam client).
TEST_F(AppTest, TrayStartFollowsTheSavedSelection) {
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    auto logs = [&app] {
        auto json = nlohmann::json::parse(app.invoke("get_status", "{}").value(), nullptr, false);
        std::vector<std::string> lines;
        for (const auto& entry : json["logs"]) lines.push_back(entry["message"]);
        return lines;
    };
    // A line equal to `line` or, with prefix, starting with it.
    auto wait_for_log = [&](const std::string& line, bool prefix = false) {
        for (int i = 0; i < 500; ++i) {
            for (const auto& l : logs())
                if (prefix ? l.starts_with(line) : l == line) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };

    app.on_tray_menu("start");
    EXPECT_TRUE(wait_for_log("请先勾选至少一个游戏"));

    shell.calls.clear();
    ASSERT_TRUE(app.invoke("save_selection", R"({"appids":[10,20]})").ok());
    EXPECT_EQ(shell.calls, std::vector<std::string>{"item start on"});

    // Only the engine's start answers so: without a client, or (another
    // test's stand-in client on this machine) without the Steamworks library
    // in the empty sandbox.
    app.on_tray_menu("start");
    EXPECT_TRUE(wait_for_log("Steam 客户端未运行，无法挂机") || wait_for_log("未找到 ", true))
        << testing::PrintToString(logs());
}

// Run-log lines of the application's status.
std::vector<std::string> log_lines(tw::Application& app) {
    auto json = nlohmann::json::parse(app.invoke("get_status", "{}").value(), nullptr, false);
    std::vector<std::string> lines;
    for (const auto& entry : json["logs"]) lines.push_back(entry["message"]);
    return lines;
}

bool wait_for_line(tw::Application& app, FakeShell& shell, const std::string& line) {
    for (int i = 0; i < 500; ++i) {
        shell.pump();
        for (const auto& l : log_lines(app))
            if (l == line) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A change of "language" applies at once, without a restart: the tray's
// labels and tooltip and later run-log lines speak it, lines written before
// stay as they were, and the page learns the language now spoken from
// set_settings' answer and from get_status.
TEST_F(AppTest, LanguageSwitchAppliesToTrayAndLaterLinesWithoutRestart) {
    // The program's language is set back however the test ends.
    struct Restore {
        ~Restore() { tw::set_ui_language(tw::Language::zh_CN); }
    } restore;
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    auto status = [&app] {
        return nlohmann::json::parse(app.invoke("get_status", "{}").value(), nullptr, false);
    };
    EXPECT_EQ(status()["uiLanguage"], "zh-CN");
    app.on_tray_menu("start");  // nothing selected in the sandbox
    ASSERT_TRUE(wait_for_line(app, shell, "请先勾选至少一个游戏"));

    shell.calls.clear();
    auto answer = app.invoke("set_settings", R"({"settings":{"language":"en"}})");
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto settings = nlohmann::json::parse(answer.value());
    EXPECT_EQ(settings["language"], "en");
    EXPECT_EQ(settings["uiLanguage"], "en");
    EXPECT_EQ(shell.tray, (std::vector<TrayItem>{{"start", "Start idling", 0},
                                                 {"stop", "Stop idling", 0},
                                                 {"show", "Open Tarn Wick", 1},
                                                 {"quit", "Quit", 0}}));
    EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "status Tarn Wick · not idling"),
              shell.calls.end())
        << testing::PrintToString(shell.calls);
    EXPECT_EQ(status()["uiLanguage"], "en");
    auto stored = nlohmann::json::parse(app.invoke("get_settings", "{}").value());
    EXPECT_EQ(stored["language"], "en");
    EXPECT_EQ(stored["uiLanguage"], "en");

    app.on_tray_menu("start");
    ASSERT_TRUE(wait_for_line(app, shell, "Tick at least one game first"));
    const auto lines = log_lines(app);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "请先勾选至少一个游戏"), lines.end())
        << "an earlier line keeps its language";

    // And back: "system" follows the system's language (zh-CN here).
    shell.calls.clear();
    ASSERT_TRUE(app.invoke("set_settings", R"({"settings":{"language":"system"}})").ok());
    EXPECT_EQ(shell.tray[0].label, "开始挂机");
    EXPECT_EQ(shell.tray[3].label, "退出");
    EXPECT_EQ(status()["uiLanguage"], "zh-CN");
}

// After "清除本地设置" the page shows no selection; the tray's "开始挂机"
// must not start the games that were just cleared.
TEST_F(AppTest, TrayStartAfterClearingStartsNothing) {
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    ASSERT_TRUE(app.invoke("save_selection", R"({"appids":[10,20]})").ok());
    EXPECT_EQ(shell.calls.back(), "item start on");

    shell.calls.clear();
    ASSERT_TRUE(app.invoke("clear_data", "{}").ok());
    ASSERT_TRUE(wait_for_line(app, shell, "本地配置已清除"));
    for (int i = 0; i < 100 && shell.calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shell.pump();
    }
    EXPECT_EQ(shell.calls, std::vector<std::string>{"item start off"});

    app.on_tray_menu("start");
    EXPECT_TRUE(wait_for_line(app, shell, "请先勾选至少一个游戏"));
    // The engine's answers to a start (no client here, or no Steamworks
    // library in the empty sandbox) must not come. It takes its commands in
    // turn: once a later one is logged, a start would have answered.
    ASSERT_TRUE(app.invoke("refresh_games", "{}").ok());
    ASSERT_TRUE(wait_for_line(app, shell, "正在从本地读取游戏库存..."));
    for (const auto& l : log_lines(app)) {
        EXPECT_NE(l, "Steam 客户端未运行，无法挂机");
        EXPECT_FALSE(l.starts_with("未找到 ")) << l;
    }
}

// A status change that the tray does not show (a library read, a
// heartbeat) does not wake the main thread.
TEST_F(AppTest, StatusChangesTheTrayDoesNotShowWakeNothing) {
    FakeShell shell;
    tw::Application app;
    ASSERT_TRUE(app.startup(shell.ops).ok());
    shell.pump();
    shell.calls.clear();
    ASSERT_TRUE(app.invoke("refresh_games", "{}").ok());
    // The engine takes commands in turn: once the clearing is logged, the
    // library read before it has told its change.
    ASSERT_TRUE(app.invoke("clear_data", "{}").ok());
    for (int i = 0; i < 500; ++i) {
        const auto lines = log_lines(app);
        if (std::find(lines.begin(), lines.end(), "本地配置已清除") != lines.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(shell.waiting(), 0u);
    shell.pump();
    EXPECT_TRUE(shell.calls.empty()) << testing::PrintToString(shell.calls);
}
#endif

}  // namespace
