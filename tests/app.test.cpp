// The program's side of the window shell: the start-up routine, the command
// handler hookup and the tray, window and single-instance handlers, against
// a stand-in shell that records what it is asked to do.
#include "app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config.h"
#include "fixture.h"

namespace {

struct TrayItem {
    std::string id, label;
    int click;
    bool operator==(const TrayItem&) const = default;
};

// The stand-in shell: every operation appends a line to `calls`.
struct FakeShell {
    std::vector<std::string> calls;
    std::vector<TrayItem> tray;
    bool tray_fails = false;
    tw_shell_ops ops{};

    FakeShell() {
        ops.shell = this;
        ops.show_window = [](void* s) { self(s).calls.push_back("show"); };
        ops.focus_window = [](void* s) { self(s).calls.push_back("focus"); };
        ops.hide_window = [](void* s) { self(s).calls.push_back("hide"); };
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
    EXPECT_EQ(shell.tray, (std::vector<TrayItem>{{"show", "打开控制台", 1}, {"quit", "退出", 0}}));
    ASSERT_GE(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[shell.calls.size() - 2], "tray");
    EXPECT_EQ(shell.calls.back(), "hook_close");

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

    shell.calls.clear();
    app.on_second_instance();
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
