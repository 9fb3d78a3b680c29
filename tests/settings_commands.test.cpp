// The page's settings and play-time commands.
#include <gtest/gtest.h>

#include "commands.h"
#include "fixture.h"
#include "messages.h"

namespace tw {
namespace {

using json = nlohmann::json;

class SettingsCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_.settings = std::make_shared<SettingsStore>(dir_ / "settings.json", [this](bool on) {
            autostart_.push_back(on);
            return Status(Ok{});
        });
        ctx_.playtime = std::make_shared<PlaytimeCache>();
    }
    Result<json> call(const std::string& name, const json& args = json::object()) {
        return handle_command(ctx_, name, args);
    }
    test::TempDir dir_;
    CommandContext ctx_;
    std::vector<bool> autostart_;
};

TEST_F(SettingsCommands, ReadAndChange) {
    auto defaults = call("get_settings");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, json::parse(R"({"startWithSystem":false,"startHidden":false,
        "resume":false,"stopAfterMinutes":0,"stopAtHours":0,"sort":"library",
        "language":"system","trayAvailable":true,"uiLanguage":"zh-CN"})"));

    auto changed =
        call("set_settings", {{"settings", {{"startWithSystem", true}, {"sort", "playtime"}}}});
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["startWithSystem"], true);
    EXPECT_EQ((*changed)["sort"], "playtime");
    EXPECT_EQ(*call("get_settings"), *changed);
    EXPECT_EQ(autostart_, std::vector<bool>{true});
    EXPECT_EQ(load_settings_file(dir_ / "settings.json").sort, GameSort::playtime);
}

// Without a tray host the page says that closing the window quits; the
// answer of a change carries it too, as the page replaces its settings.
TEST_F(SettingsCommands, TellWhetherATrayShowsTheIcon) {
    bool tray = false;
    ctx_.tray_available = [&tray] { return tray; };
    EXPECT_EQ((*call("get_settings"))["trayAvailable"], false);
    EXPECT_EQ((*call("set_settings", {{"settings", {{"resume", true}}}}))["trayAvailable"], false);
    tray = true;
    EXPECT_EQ((*call("get_settings"))["trayAvailable"], true);
}

TEST_F(SettingsCommands, BadChangesAreRejectedAndChangeNothing) {
    const std::pair<json, std::string> cases[] = {
        {json::object(),
         "invalid args `settings` for command `set_settings`: missing required key settings"},
        {{{"settings", {{"stopAtHours", "10"}}}},
         "单个游戏时长上限（小时）必须是 0 到 4294967295 之间的整数"},
        {{{"settings", {{"sort", "random"}}}}, "设置项无效: sort"},
        {{{"settings", 1}}, "设置必须是一个对象"},
    };
    for (const auto& [args, message] : cases) {
        auto r = call("set_settings", args);
        ASSERT_FALSE(r) << args;
        EXPECT_EQ(r.error(), message);
    }
    EXPECT_EQ(ctx_.settings->get(), Settings{});
}

TEST_F(SettingsCommands, ClearDataResetsTheSettingsBeforeItAnswers) {
    // No engine runs here: what the page reads right after the answer must
    // already be the defaults.
    ASSERT_TRUE(
        call("set_settings", {{"settings", {{"startWithSystem", true}, {"sort", "name"}}}}));
    ASSERT_TRUE(call("clear_data"));
    EXPECT_EQ(ctx_.settings->get(), Settings{});
    EXPECT_EQ((*call("get_settings"))["sort"], "library");
    EXPECT_EQ(autostart_, (std::vector<bool>{true, false}));
}

// The language applies with the change: its answer, get_status and the
// texts of later answers speak it; "清除本地设置" goes back to the system's.
TEST_F(SettingsCommands, LanguageAppliesAtOnceAndGoesBackWithClearing) {
    struct Restore {
        ~Restore() { set_ui_language(Language::zh_CN); }
    } restore;
    ctx_.state = make_state(Config{});
    auto ui_language_of_status = [this] { return (*call("get_status"))["uiLanguage"]; };
    EXPECT_EQ(ui_language_of_status(), "zh-CN");

    auto changed = call("set_settings", {{"settings", {{"language", "en"}}}});
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["language"], "en");
    EXPECT_EQ((*changed)["uiLanguage"], "en");
    EXPECT_EQ(ui_language_of_status(), "en");
    EXPECT_EQ(load_settings_file(dir_ / "settings.json").language, LanguageChoice::en);
    auto refused = call("set_settings", {{"settings", {{"language", "fr"}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid setting: language");
    EXPECT_EQ(ctx_.settings->get().language, LanguageChoice::en);

    ASSERT_TRUE(call("clear_data"));
    EXPECT_EQ(ui_language_of_status(), "zh-CN");
    EXPECT_EQ((*call("get_settings"))["language"], "system");
}

TEST_F(SettingsCommands, PlaytimeAsLastRead) {
    EXPECT_EQ(*call("get_playtime"), json::parse(R"({"readAt":0,"apps":{}})"));
    ctx_.playtime->store({{730, {750, 1700000000}}}, 1234);
    EXPECT_EQ(
        *call("get_playtime"),
        json::parse(R"({"readAt":1234,"apps":{"730":{"minutes":750,"lastPlayed":1700000000}}})"));
}

}  // namespace
}  // namespace tw
