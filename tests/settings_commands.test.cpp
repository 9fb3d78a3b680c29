// The page's settings and play-time commands.
#include <gtest/gtest.h>

#include "commands.h"
#include "fixture.h"
#include "messages.h"

namespace tw {
namespace {

using json = nlohmann::json;

// Runs page commands through handle_command against a real SettingsStore whose file lives in a
// temporary folder. The auto-start function is replaced by one that records each requested state
// and succeeds, so tests can check both the answer and the side effect. ctx_.state is not set
// here; tests that ask for get_status must fill it first.
class SettingsCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback captures the fixture, so the store must not be used after the test object
        // is gone.
        ctx_.settings = std::make_shared<SettingsStore>(dir_ / "settings.json", [this](bool on) {
            autostart_.push_back(on);
            return Status(Ok{});
        });
        ctx_.playtime = std::make_shared<PlaytimeCache>();
    }
    // Returns the raw Result, so a test can check either the JSON answer or the exact error text.
    // Commands without arguments get an empty object, not null.
    Result<json> call(const std::string& name, const json& args = json::object()) {
        return handle_command(ctx_, name, args);
    }
    // Declared ahead of ctx_, so it is destroyed after it: the folder outlives the context's hold
    // on the store that writes there.
    test::TempDir dir_;
    CommandContext ctx_;
    std::vector<bool> autostart_;
};

TEST_F(SettingsCommands, ReadAndChange) {
    auto defaults = call("get_settings");
    ASSERT_TRUE(defaults);
    // The command adds trayAvailable and uiLanguage to the stored settings. With no tray_available
    // function set, the answer is true.
    EXPECT_EQ(*defaults, json::parse(R"({"startWithSystem":false,"startHidden":false,
        "resume":false,"stopAfterMinutes":0,"stopAtHours":0,"sort":"library",
        "language":"system","scheduleEnabled":false,"scheduleWindows":[],"trayAvailable":true,"uiLanguage":"zh-CN"})"));

    auto changed =
        call("set_settings", {{"settings", {{"startWithSystem", true}, {"sort", "playtime"}}}});
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["startWithSystem"], true);
    EXPECT_EQ((*changed)["sort"], "playtime");
    // A change naming two keys is still answered with the full settings, identical to a fresh
    // read.
    EXPECT_EQ(*call("get_settings"), *changed);
    EXPECT_EQ(autostart_, std::vector<bool>{true});
    // Reading the file back shows that the change was on disk by the time the command answered.
    EXPECT_EQ(load_settings_file(dir_ / "settings.json").sort, GameSort::playtime);
}

// Without a tray host the page says that closing the window quits; the
// answer of a change carries it too, as the page replaces its settings.
TEST_F(SettingsCommands, TellWhetherATrayShowsTheIcon) {
    bool tray = false;
    // The function is asked anew for each answer, so flipping the variable shows up in the next
    // get_settings without any settings change.
    ctx_.tray_available = [&tray] { return tray; };
    EXPECT_EQ((*call("get_settings"))["trayAvailable"], false);
    EXPECT_EQ((*call("set_settings", {{"settings", {{"resume", true}}}}))["trayAvailable"], false);
    tray = true;
    EXPECT_EQ((*call("get_settings"))["trayAvailable"], true);
}

TEST_F(SettingsCommands, TheScheduleIsReadAndChanged) {
    const json windows = json::parse(R"([{"days":[1,2,3,4,5],"start":"18:00","end":"23:30"},
                                          {"days":[7],"start":"23:00","end":"01:00"}])");
    auto changed = call("set_settings",
                        {{"settings", {{"scheduleEnabled", true}, {"scheduleWindows", windows}}}});
    ASSERT_TRUE(changed);
    // The windows come back exactly as sent, though they are stored as masks and minutes in
    // between.
    EXPECT_EQ((*changed)["scheduleWindows"], windows);
    EXPECT_EQ(*call("get_settings"), *changed);
    const Settings saved = load_settings_file(dir_ / "settings.json");
    EXPECT_TRUE(saved.schedule_enabled);
    // Must stop the test on a wrong size, because the next line indexes the second element.
    ASSERT_EQ(saved.schedule_windows.size(), 2u);
    // Day 7 is bit 6 (0x40); 23:00 is 1380 minutes and 01:00 is 60, a window that runs past
    // midnight.
    EXPECT_EQ(saved.schedule_windows[1], (ScheduleWindow{0x40, 23 * 60, 60}));
}

// Ten has played 2 hours; the goals show their progress and whether they
// are met, and the status's goalsRevision moves only when those change.
class GoalCommands : public SettingsCommands {
  protected:
    void SetUp() override {
        // Has to run first: it creates the play-time cache that is filled below.
        SettingsCommands::SetUp();
        ctx_.state = make_state(Config{});
        // App 10 gets 120 minutes played and a last-played time of 0; the final 1 is the time of
        // the reading.
        ctx_.playtime->store({{10, Playtime{120, 0}}}, 1);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one; a failed call is recorded and yields 0.
    std::uint64_t revision() {
        auto status = call("get_status");
        EXPECT_TRUE(status);
        return status ? (*status)["goalsRevision"].get<std::uint64_t>() : 0;
    }
};

TEST_F(GoalCommands, SetShowAndRemove) {
    EXPECT_EQ(*call("get_goals"), json::parse(R"({"games":{}})"));
    auto set = call("set_goal", {{"appid", 10}, {"targetHours", 20}});
    ASSERT_TRUE(set);
    // 120 minutes are 2 hours, and 2 / 20 gives the fraction 0.1. The omitted maxIdleMinutes is
    // taken as 0, meaning no such goal.
    const json ten = json::parse(R"({"targetHours":20.0,"maxIdleMinutes":0,"idledMinutes":0.0,
        "progress":"2 / 20 小时","fraction":0.1,"reached":false})");
    EXPECT_EQ(*set, ten);
    EXPECT_EQ(*call("get_goals"), json({{"games", {{"10", ten}}}}));

    // Both goals: the larger fraction; a met goal is reached.
    EXPECT_FALSE(ctx_.settings->add_idled_minutes({{20, 1}}));  // no goal yet: not counted
    auto both = call("set_goal", {{"appid", 20}, {"targetHours", 1}, {"maxIdleMinutes", 90}});
    ASSERT_TRUE(both);
    // App 20 has no play-time record, which counts as 0 hours instead of being an error.
    EXPECT_EQ((*both)["progress"], "0 / 1 小时 · 0 / 90 分钟");
    ASSERT_TRUE(ctx_.settings->add_idled_minutes({{20, 45}}));
    auto goals = *call("get_goals");
    // The idle goal is at 45 / 90 = 0.5 and the target at 0 / 1 = 0, so the larger one is shown.
    // The total is 45 and not 46, because the minute reported before the goal existed was dropped.
    EXPECT_EQ(goals["games"]["20"]["fraction"], 0.5);
    EXPECT_EQ(goals["games"]["20"]["idledMinutes"], 45.0);
    ASSERT_TRUE(call("set_goal", {{"appid", 10}, {"targetHours", 2}}));
    // Exactly meeting the target is enough: 2 hours played against 2 wanted.
    EXPECT_EQ((*call("get_goals"))["games"]["10"]["reached"], true);
    EXPECT_EQ((*call("get_goals"))["games"]["10"]["fraction"], 1.0);

    // Both 0 removes the goals; the minutes idled stay in the file.
    auto removed = call("set_goal", {{"appid", 20}, {"targetHours", 0}, {"maxIdleMinutes", 0}});
    ASSERT_TRUE(removed);
    EXPECT_EQ((*removed)["progress"], "");
    // get_goals leaves out a game without goals even though its entry, with the idled minutes, is
    // still stored.
    EXPECT_FALSE((*call("get_goals"))["games"].contains("20"));
    EXPECT_EQ(load_settings_file(dir_ / "settings.json").games.at(20).idled_minutes, 45);
}

TEST_F(GoalCommands, BadGoalsAreRefusedInTheUsersWords) {
    const std::pair<json, std::string> cases[] = {
        {{{"targetHours", 5}},
         "invalid args `appid` for command `set_goal`: missing required key appid"},
        {{{"appid", 10}, {"targetHours", -1}}, "目标游戏时长（小时）必须是 0 到 1000000 之间的数"},
        {{{"appid", 10}, {"targetHours", "20"}},
         "目标游戏时长（小时）必须是 0 到 1000000 之间的数"},
        {{{"appid", 10}, {"maxIdleMinutes", 1.5}},
         "最长挂机时间（分钟）必须是 0 到 10000000 之间的整数"},
        {{{"appid", 10}, {"maxIdleMinutes", 10000001}},
         "最长挂机时间（分钟）必须是 0 到 10000000 之间的整数"},
    };
    // Numbers in strings are not converted, and the idle maximum takes whole minutes only, with
    // 10000001 just past its upper limit.
    for (const auto& [args, message] : cases) {
        auto r = call("set_goal", args);
        ASSERT_FALSE(r) << args;
        EXPECT_EQ(r.error(), message);
    }
    // A refused goal must not leave an empty entry behind for its game.
    EXPECT_TRUE(ctx_.settings->get().games.empty());
}

TEST_F(GoalCommands, TheRevisionMovesWhenAGoalOrItsProgressTextChanges) {
    const std::uint64_t none = revision();
    // Asking for the status must not move the revision by itself.
    EXPECT_EQ(revision(), none);
    ASSERT_TRUE(call("set_goal", {{"appid", 10}, {"maxIdleMinutes", 90}}));
    const std::uint64_t goal = revision();
    EXPECT_NE(goal, none);
    EXPECT_EQ(revision(), goal);
    // Part of a minute does not change "0 / 90 分钟"; a whole one does.
    ASSERT_TRUE(ctx_.settings->add_idled_minutes({{10, 0.5}}));
    EXPECT_EQ(revision(), goal);
    ASSERT_TRUE(ctx_.settings->add_idled_minutes({{10, 0.5}}));
    const std::uint64_t minute = revision();
    EXPECT_NE(minute, goal);
    // A new play-time figure changes a play-time target's text.
    ASSERT_TRUE(call("set_goal", {{"appid", 10}, {"targetHours", 20}, {"maxIdleMinutes", 90}}));
    const std::uint64_t target = revision();
    EXPECT_NE(target, minute);
    // 180 minutes turn "2 / 20 小时" into "3 / 20 小时" with no goal touched, so the revision has to
    // follow the play-time cache as well as the settings.
    ctx_.playtime->store({{10, Playtime{180, 0}}}, 2);
    EXPECT_NE(revision(), target);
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
    // Errors from reading the arguments and errors from the settings themselves both reach the
    // page as the command's error text.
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
    // The second entry comes from clearing: resetting the settings also switches the auto-start
    // entry off.
    EXPECT_EQ(autostart_, (std::vector<bool>{true, false}));
}

// The language applies with the change: its answer, get_status and the
// texts of later answers speak it; "清除本地设置" goes back to the system's.
TEST_F(SettingsCommands, LanguageAppliesAtOnceAndGoesBackWithClearing) {
    // The UI language is shared by the whole process. A destructor puts it back even when an
    // ASSERT leaves the test early; otherwise later tests that expect Chinese messages would fail.
    struct Restore {
        ~Restore() { set_ui_language(Language::zh_CN); }
    } restore;
    // get_status needs a state, which the base fixture does not create.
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
    // The refusal itself is already in English, since the change before it took effect at once.
    EXPECT_EQ(refused.error(), "Invalid setting: language");
    EXPECT_EQ(ctx_.settings->get().language, LanguageChoice::en);

    ASSERT_TRUE(call("clear_data"));
    EXPECT_EQ(ui_language_of_status(), "zh-CN");
    // Clearing restores the choice "system", not a fixed language; here that resolves to zh-CN, as
    // the status shows.
    EXPECT_EQ((*call("get_settings"))["language"], "system");
}

TEST_F(SettingsCommands, PlaytimeAsLastRead) {
    // Before any reading is stored, readAt is 0 and the list is empty; this is a normal answer,
    // not an error.
    EXPECT_EQ(*call("get_playtime"), json::parse(R"({"readAt":0,"apps":{}})"));
    // The pair is minutes played and last-played time; the second argument comes back as readAt,
    // and the numeric app id becomes a string key.
    ctx_.playtime->store({{730, {750, 1700000000}}}, 1234);
    EXPECT_EQ(
        *call("get_playtime"),
        json::parse(R"({"readAt":1234,"apps":{"730":{"minutes":750,"lastPlayed":1700000000}}})"));
}

}  // namespace
}  // namespace tw
