// "tarn-wick list": the listing itself, and the real program on a sample
// Steam folder.
#include "list_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "child.h"
#include "fixture.h"
#include "steam_library.h"
#include "steam_tree.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the game listing at two levels: library_listing called directly on these games, and the
// real program run as a child process. The direct tests pass games, play times, favourite AppIDs
// and three flags, and compare the whole text. ListProgram points its children at one temporary
// HOME per test; the library test fills that folder between runs, so the order of its steps
// matters.
const std::vector<GameInfo> kGames = {
    {730, "Counter-Strike 2", "", 0, true},
    {570, "刀塔 2", "", 0, true},
    {440, "Team\nFortress 2", "", 0, false},
};
// 725 minutes must read 12 小时 5 分钟 and 60 just 1 小时. 570 has no entry, which the table shows as —
// and the JSON as 0.
const PlaytimeMap kPlaytime = {{730, {725, 1700000000}}, {440, {60, 0}}};

TEST(LibraryListing, TableWithWideNamesLast) {
    EXPECT_EQ(library_listing(kGames, kPlaytime, {570}, {}),
              "AppID       已安装  游戏时长          名称\n"
              "730         是      12 小时 5 分钟    Counter-Strike 2\n"
              "570         是      —                 刀塔 2\n"
              "440         否      1 小时            Team Fortress 2\n");
}

TEST(LibraryListing, FiltersAndJsonLines) {
    // The flags are installed only, favourites only and JSON, in that order. The filters combine:
    // 730 is no favourite and 440 is not installed, so only 570 is left.
    EXPECT_EQ(
        library_listing(kGames, kPlaytime, {570, 440}, {true, true, true}),
        R"({"appid":570,"favorite":true,"installed":true,"lastPlayed":0,"name":"刀塔 2","playtimeMinutes":0})"
        "\n");
    // The byte \xff is never valid UTF-8; U+FFFD (EF BF BD) must replace it, or the line would not
    // be valid JSON.
    const std::vector<GameInfo> broken = {{10, "Bad \xff name", "", 0, false}};
    EXPECT_EQ(library_listing(broken, {}, {}, {false, false, true}),
              "{\"appid\":10,\"favorite\":false,\"installed\":false,\"lastPlayed\":0,"
              "\"name\":\"Bad \xEF\xBF\xBD name\",\"playtimeMinutes\":0}\n");
    // With no favourites the filter drops every game, yet the header is still printed.
    EXPECT_EQ(library_listing(kGames, kPlaytime, {}, {false, true, false}),
              "AppID       已安装  游戏时长          名称\n");
}

// The real program, in a HOME of its own.
class ListProgram : public ::testing::Test {
  protected:
    int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
        test::Child c(test::tarn_wick_path(), args, env_);
        EXPECT_TRUE(c.started());
        const auto code = c.wait_for(60s);
        // Reached after a timeout too; the run then returns -1, which no test here expects.
        c.kill();
        out = c.stdout_text();
        err = c.stderr_text();
        return code.value_or(-1);
    }

    // Must stay declared before env_, whose initialisers read it: members are initialised in
    // declaration order.
    test::TempDir home_;
    std::vector<test::EnvChange> env_ = {
        {"HOME", home_.path().string()},   {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_RUNTIME_DIR", std::nullopt}, {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
};

TEST_F(ListProgram, BadArgumentsGiveTheUsageAndExitCodeTwo) {
    std::string out, err;
    EXPECT_EQ(run({"list", "--everything"}, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("list 不认识参数 “--everything”"), std::string::npos) << err;
    EXPECT_NE(err.find("list [--installed] [--favorites] [--json]"), std::string::npos) << err;
}

#ifndef _WIN32
TEST_F(ListProgram, ListsTheLocalLibrary) {
    std::string out, err;
    // No Steam folder at all.
    EXPECT_EQ(run({"list"}, out, err), 2);
    EXPECT_NE(err.find("找不到 Steam 文件夹"), std::string::npos) << err;

    test::SteamLibrary steam(home_ / "Steam");
    steam.install(730, "Counter-Strike 2");
    steam.install(620, "Portal 2");
    // create_symlink does not make missing parent folders.
    fs::create_directories(home_ / ".steam");
    fs::create_symlink(steam.root(), home_ / ".steam" / "steam");
    test::write_file(home_ / "data" / "Tarn Wick" / "config.json",
                     R"({"selected": [], "favorites": [620], "auto_idle": false})");

    ASSERT_EQ(run({"list", "--json"}, out, err), 0) << err;
    EXPECT_NE(out.find(R"("appid":730)"), std::string::npos) << out;
    // The two keys are adjacent in the output, so one search proves that the flag belongs to 620.
    EXPECT_NE(out.find(R"("appid":620,"favorite":true)"), std::string::npos) << out;
    ASSERT_EQ(run({"list", "--favorites"}, out, err), 0) << err;
    EXPECT_EQ(out,
              "AppID       已安装  游戏时长          名称\n"
              "620         是      —                 Portal 2\n");
}
#endif

}  // namespace
}  // namespace tw
