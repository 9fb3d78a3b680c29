#include "playtime.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBase = 76561197960265728ull;

std::string user_block(std::uint64_t id, const char* name, bool most_recent,
                       const char* timestamp) {
    return "\t\"" + std::to_string(id) + "\"\n\t{\n\t\t\"AccountName\"\t\t\"" + name +
           "\"\n\t\t\"MostRecent\"\t\t\"" + (most_recent ? "1" : "0") +
           "\"\n\t\t\"Timestamp\"\t\t\"" + timestamp + "\"\n\t}\n";
}

std::string loginusers(const std::string& blocks) {
    return "\"users\"\n{\n" + blocks + "}\n";
}

// localconfig.vdf as the client writes it, with apps given as
// {appid, "Playtime", "LastPlayed"} (an empty text leaves the key out).
struct AppLine {
    const char* appid;
    const char* playtime;
    const char* last_played;
};
std::string localconfig(std::initializer_list<AppLine> apps, const char* apps_key = "apps") {
    std::string t =
        "\"UserLocalConfigStore\"\n{\n\t\"friends\" { \"x\" \"1\" }\n\t\"Software\"\n\t{\n"
        "\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"" +
        std::string(apps_key) + "\"\n\t\t\t\t{\n";
    for (const auto& a : apps) {
        t += "\t\t\t\t\t\"" + std::string(a.appid) + "\"\n\t\t\t\t\t{\n";
        if (*a.last_played)
            t += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::string(a.last_played) + "\"\n";
        if (*a.playtime) t += "\t\t\t\t\t\t\"Playtime\"\t\t\"" + std::string(a.playtime) + "\"\n";
        t += "\t\t\t\t\t\t\"cloud\" { \"last_sync_state\" \"synchronized\" }\n\t\t\t\t\t}\n";
    }
    return t + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

TEST(MostRecentAccount, Cases) {
    const std::uint64_t a = kBase + 1001, b = kBase + 2002;
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {loginusers(user_block(a, "one", false, "100") + user_block(b, "two", true, "50")), b},
        {loginusers(user_block(a, "one", true, "100") + user_block(b, "two", true, "500")), a},
        // No mark: the latest sign-in.
        {loginusers(user_block(a, "one", false, "100") + user_block(b, "two", false, "500")), b},
        {loginusers(user_block(a, "one", false, "")), a},
        // Older clients wrote the key in lower case.
        {"\"users\" { \"" + std::to_string(a) + "\" { \"mostrecent\" \"1\" } }", a},
        // Ids that name no individual account are passed over.
        {loginusers(user_block(kBase, "zero", true, "1") + user_block(b, "two", false, "1")), b},
        {"\"users\" { \"abc\" { \"MostRecent\" \"1\" } }", std::nullopt},
        {loginusers(""), std::nullopt},
        {"", std::nullopt},
        {"\"users\" {", std::nullopt},
        {"\"other\" { }", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(most_recent_account(text), expected) << text;
}

TEST(AccountId, Range) {
    EXPECT_EQ(account_id(kBase + 1), 1u);
    EXPECT_EQ(account_id(kBase + 4294967295ull), 4294967295u);
    EXPECT_EQ(account_id(kBase + 4294967296ull), std::nullopt);
    EXPECT_EQ(account_id(kBase), std::nullopt);
    EXPECT_EQ(account_id(5), std::nullopt);
}

TEST(ParseLocalconfig, ReadsMinutesAndLastPlayed) {
    auto map = parse_localconfig(localconfig({{"730", "750", "1700000000"},
                                              {"570", "", "1600000000"},
                                              {"440", "12", ""},
                                              {"10", "0", "0"},
                                              {"bad", "5", "5"},
                                              {"+20", "5", "5"},
                                              {"4294967296", "5", "5"},
                                              {"30", "4294967296", "7"},
                                              {"40", "-3", "x"}}));
    PlaytimeMap expected = {
        {730, {750, 1700000000}}, {570, {0, 1600000000}}, {440, {12, 0}}, {30, {0, 7}}};
    EXPECT_EQ(map, expected);
}

TEST(ParseLocalconfig, KeyCaseAndBrokenFiles) {
    EXPECT_EQ(parse_localconfig(localconfig({{"730", "5", "1"}}, "Apps")).at(730).minutes, 5u);
    std::string broken = localconfig({{"730", "5", "1"}});
    broken.pop_back();
    broken.pop_back();  // the last closing brace
    EXPECT_TRUE(parse_localconfig(broken).empty());
    EXPECT_TRUE(parse_localconfig("\"UserLocalConfigStore\" { }").empty());
}

// A Steam folder with two accounts; the second signed in last.
class PlaytimeFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_file(dir_ / "config" / "loginusers.vdf",
                         loginusers(user_block(kBase + 1001, "first", false, "100") +
                                    user_block(kBase + 2002, "second", true, "200")));
        test::write_file(local(1001), localconfig({{"730", "9999", "1"}}));
        test::write_file(local(2002),
                         localconfig({{"730", "750", "1700000000"}, {"570", "60", "5"}}));
    }
    fs::path local(std::uint32_t id) const {
        return dir_ / "userdata" / std::to_string(id) / "config" / "localconfig.vdf";
    }
    test::TempDir dir_;
};

TEST_F(PlaytimeFolder, ReadsTheMostRecentAccount) {
    PlaytimeMap expected = {{730, {750, 1700000000}}, {570, {60, 5}}};
    EXPECT_EQ(read_playtime(dir_.path()), expected);

    std::vector<GameInfo> games = {{730, "CS", "", 3, true}, {440, "TF2", "", 3, false}};
    apply_playtime(games, read_playtime(dir_.path()));
    EXPECT_EQ(games[0].playtimeForever, 750u);
    EXPECT_EQ(games[1].playtimeForever, 0u);  // absent: back to 0
}

TEST_F(PlaytimeFolder, MissingOrBrokenFilesGiveNothing) {
    fs::remove(local(2002));
    EXPECT_TRUE(read_playtime(dir_.path()).empty());  // never the other account's figures

    test::write_file(local(2002), "\"UserLocalConfigStore\" {");
    EXPECT_TRUE(read_playtime(dir_.path()).empty());

    test::write_file(local(2002), localconfig({{"730", "1", "1"}}));
    test::write_file(dir_ / "config" / "loginusers.vdf", "\"users\" { \"1\" ");
    EXPECT_TRUE(read_playtime(dir_.path()).empty());

    EXPECT_TRUE(read_playtime(dir_ / "no such folder").empty());
}

}  // namespace
}  // namespace tw
