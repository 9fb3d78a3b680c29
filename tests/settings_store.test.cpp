#include "settings_store.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A store on a throw-away file with a recording stand-in for the
// auto-start entry.
class Store : public ::testing::Test {
  protected:
    SettingsStore make() {
        return SettingsStore(file_, [this](bool on) -> Status {
            calls_.push_back(on);
            if (fail_) return error("denied");
            return Ok{};
        });
    }
    test::TempDir dir_;
    fs::path file_ = dir_ / "data" / "settings.json";
    std::vector<bool> calls_;
    bool fail_ = false;
};

TEST_F(Store, ChangesAreSavedAndTheEntryFollowsItsSetting) {
    auto store = make();
    auto r = store.apply_page_change({{"stopAfterMinutes", 30}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(calls_.empty());  // auto-start untouched
    ASSERT_TRUE(store.apply_page_change({{"startWithSystem", true}}));
    ASSERT_TRUE(store.apply_page_change({{"startWithSystem", true}, {"sort", "name"}}));
    EXPECT_EQ(calls_, std::vector<bool>{true});  // only when it changes

    Settings expected;
    expected.stop_after_minutes = 30;
    expected.start_with_system = true;
    expected.sort = GameSort::name;
    EXPECT_EQ(store.get(), expected);
    EXPECT_EQ(load_settings_file(file_), expected);
}

// A game's goals change alone: the minutes it has idled and what this
// version does not know stay, and an entry left with nothing goes.
TEST_F(Store, GoalsChangeAloneAndKeepWhatTheyDoNotSet) {
    test::write_file(file_, R"({"games":{
        "730":{"targetHours":20,"maxIdleMinutes":0,"idledMinutes":12.5,"later":true},
        "440":{"targetHours":-1},
        "10":{"targetHours":3}},"zz":1})");
    auto store = make();
    ASSERT_TRUE(store.set_goal(730, 0, 0));
    ASSERT_TRUE(store.set_goal(440, 5, 0));  // replaces the entry it could not read
    ASSERT_TRUE(store.set_goal(10, 0, 0));
    ASSERT_TRUE(store.set_goal(20, 0, 0));  // no goal, no entry
    auto answer = store.set_goal(570, 1.5, 30);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->target_hours, 1.5);
    EXPECT_EQ(answer->max_idle_minutes, 30u);

    const auto file = nlohmann::json::parse(test::read_file(file_));
    EXPECT_EQ(file["games"], nlohmann::json::parse(R"({
        "440":{"targetHours":5.0,"maxIdleMinutes":0,"idledMinutes":0.0},
        "570":{"targetHours":1.5,"maxIdleMinutes":30,"idledMinutes":0.0},
        "730":{"targetHours":0.0,"maxIdleMinutes":0,"idledMinutes":12.5,"later":true}})"));
    EXPECT_EQ(file["zz"], 1);
    EXPECT_EQ(load_settings_file(file_), store.get());
}

// Idled minutes count only toward a maximum idle time, and reach the file.
TEST_F(Store, IdledMinutesAddUpForGamesWithAMaximum) {
    auto store = make();
    ASSERT_TRUE(store.set_goal(10, 0, 90));
    ASSERT_TRUE(store.set_goal(20, 5, 0));
    EXPECT_TRUE(store.add_idled_minutes({{10, 1.5}, {20, 4}, {30, 4}}));
    EXPECT_TRUE(store.add_idled_minutes({{10, 2}}));
    EXPECT_FALSE(store.add_idled_minutes({{20, 2}, {30, 1}}));
    const Settings saved = load_settings_file(file_);
    EXPECT_EQ(saved.games.at(10).idled_minutes, 3.5);
    EXPECT_EQ(saved.games.at(20).idled_minutes, 0);
    EXPECT_FALSE(saved.games.count(30));
}

TEST_F(Store, AFailingEntryRejectsTheWholeChange) {
    auto store = make();
    fail_ = true;
    auto r = store.apply_page_change({{"startWithSystem", true}, {"resume", true}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法更改开机自启动: denied");
    EXPECT_EQ(store.get(), Settings{});
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(Store, AnInvalidChangeTouchesNothing) {
    auto store = make();
    EXPECT_FALSE(store.apply_page_change({{"startWithSystem", true}, {"resume", "yes"}}));
    EXPECT_FALSE(store.apply_page_change({{"startWithSystem", true}, {"stopAtHours", -1}}));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(store.get(), Settings{});
}

// The page hears of a save that failed, and nothing changes: neither the
// settings nor the auto-start entry.
TEST_F(Store, AFailedSaveIsReportedAndUndone) {
    auto store = make();
    ASSERT_TRUE(store.apply_page_change({{"resume", true}}));
    fs::remove(file_);
    fs::create_directories(file_ / "in the way");  // a folder where the file goes
    auto r = store.apply_page_change({{"startWithSystem", true}, {"stopAtHours", 9}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("无法保存设置: ")) << r.error();
    EXPECT_EQ(calls_, (std::vector<bool>{true, false}));
    Settings expected;
    expected.resume = true;
    EXPECT_EQ(store.get(), expected);
}

// A file that cannot be read as settings is kept aside before anything
// could overwrite it, and the run log is told once; a file that only holds
// a value this version does not take is not damaged.
TEST_F(Store, ADamagedFileIsKeptAside) {
    const fs::path broken = dir_ / "data" / "settings.json.broken";
    struct Case {
        const char* what;
        std::string text;
        bool damaged;
    };
    const Case cases[] = {
        {"cut short", "{\"resume\":true,", true},
        {"too deep", "{\"x\":" + std::string(70, '[') + std::string(70, ']') + "}", true},
        {"a later version's sort", R"({"sort":"random","resume":true})", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "data");
        test::write_file(broken, "older copy");
        test::write_file(file_, c.text);
        auto store = make();
        const auto note = store.take_load_note();
        EXPECT_EQ(store.take_load_note(), std::nullopt) << c.what;
        if (c.damaged) {
            EXPECT_EQ(note, "无法读取的设置文件已保留为 " + broken.string()) << c.what;
            EXPECT_EQ(test::read_file(broken), c.text) << c.what;
            EXPECT_FALSE(fs::exists(file_)) << c.what;
            EXPECT_EQ(store.get(), Settings{}) << c.what;
        } else {
            EXPECT_EQ(note, std::nullopt) << c.what;
            EXPECT_EQ(test::read_file(broken), "older copy") << c.what;
            EXPECT_TRUE(store.get().resume) << c.what;
            ASSERT_TRUE(store.apply_page_change({{"startHidden", true}}));
            EXPECT_EQ(nlohmann::json::parse(test::read_file(file_))["sort"], "random") << c.what;
        }
    }
}

TEST_F(Store, ResumeListSurvivesARestart) {
    {
        auto store = make();
        store.set_resume_appids({730, 570});
    }
    EXPECT_EQ(make().get().resume_appids, (std::vector<std::uint32_t>{730, 570}));
}

TEST_F(Store, ResetGoesBackToTheDefaultsAndRemovesTheEntry) {
    auto store = make();
    ASSERT_TRUE(store.apply_page_change({{"startWithSystem", true}, {"resume", true}}));
    store.reset();
    EXPECT_EQ(store.get(), Settings{});
    EXPECT_EQ(calls_, (std::vector<bool>{true, false}));
    store.reset();  // nothing to remove any more
    EXPECT_EQ(calls_.size(), 2u);
}

// With the system's entry as the truth: a stand-in entry that the store
// writes through the same function as the program, and that the user may
// change behind the program's back.
class SystemEntry : public Store {
  protected:
    SettingsStore make_with_entry() {
        return SettingsStore(
            file_,
            [this](bool on) -> Status {
                calls_.push_back(on);
                entry_ = on;
                return Ok{};
            },
            [this] { return entry_; }, [this] { ++refreshes_; });
    }
    bool entry_ = false;
    int refreshes_ = 0;
};

TEST_F(SystemEntry, TheSettingShowsTheEntryNotTheFile) {
    {
        auto store = make();
        ASSERT_TRUE(store.apply_page_change({{"startWithSystem", true}}));
    }
    calls_.clear();
    // The file says on; the user removed the entry (or disabled it).
    entry_ = false;
    auto store = make_with_entry();
    store.refresh_autostart();
    EXPECT_EQ(refreshes_, 1);
    EXPECT_FALSE(store.get().start_with_system);
    // Switched on from outside while the program runs.
    entry_ = true;
    EXPECT_TRUE(store.get().start_with_system);
    // Switching it off from the page removes the entry, although the
    // store's own last word was "off".
    entry_ = true;
    ASSERT_TRUE(store.apply_page_change({{"startWithSystem", false}}));
    EXPECT_EQ(calls_, std::vector<bool>{false});
    EXPECT_FALSE(entry_);
    // Nothing rewrites an entry that is gone.
    store.refresh_autostart();
    EXPECT_FALSE(entry_);
    EXPECT_EQ(calls_, std::vector<bool>{false});
}

TEST_F(SystemEntry, ClearingTheSettingsRemovesAnEntryMadeOutside) {
    auto store = make_with_entry();
    entry_ = true;
    store.reset();
    EXPECT_EQ(calls_, std::vector<bool>{false});
    EXPECT_FALSE(store.get().start_with_system);
}

}  // namespace
}  // namespace tw
