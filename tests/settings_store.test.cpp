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
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(store.get(), Settings{});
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
