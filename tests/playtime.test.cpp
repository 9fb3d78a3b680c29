/*
 * Builds small loginusers.vdf and localconfig.vdf texts and checks the way from them to play times
 * per game. The first tests hand text straight to the parsers and to the choice of account, so
 * each rule shows without a file. The PlaytimeFolder tests write the same texts into a temporary
 * Steam folder and read them through PlaytimeFiles, which picks the account, finds its
 * localconfig.vdf and parses it. A PlaytimeFiles object remembers what it read last, so the order
 * of reads on one object matters in the later tests.
 */
#include "playtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// An account id is the 64-bit id less this base: kBase + 1001 signs in as account 1001, whose
// files lie under userdata/1001.
constexpr std::uint64_t kBase = 76561197960265728ull;

// The timestamp is text, not a number, so that a case can leave it empty. MostRecent is written
// either way, as "1" or "0".
std::string user_block(std::uint64_t id, const char* name, bool most_recent,
                       const char* timestamp) {
    return "\t\"" + std::to_string(id) + "\"\n\t{\n\t\t\"AccountName\"\t\t\"" + name +
           "\"\n\t\t\"MostRecent\"\t\t\"" + (most_recent ? "1" : "0") +
           "\"\n\t\t\"Timestamp\"\t\t\"" + timestamp + "\"\n\t}\n";
}

// With no blocks this is still a complete "users" block, a different case from an empty text.
std::string loginusers(const std::string& blocks) {
    return "\"users\"\n{\n" + blocks + "}\n";
}

// localconfig.vdf as the client writes it, with apps given as
// {appid, "Playtime", "LastPlayed"} (an empty text leaves the key out).
struct AppLine {
    // Text, so that keys which are no valid appid ("bad", "+20", one past 32 bits) can be written
    // too.
    const char* appid;
    const char* playtime;
    const char* last_played;
};
// Tests damage this text at places they look up by content: "x" in the friends block, "cloud" and
// "Playtime" in an app. Keep those words, and keep LastPlayed ahead of Playtime, or the cuts and
// inserts land elsewhere.
std::string localconfig(std::initializer_list<AppLine> apps, const char* apps_key = "apps") {
    std::string t =
        "\"UserLocalConfigStore\"\n{\n\t\"friends\" { \"x\" \"1\" }\n\t\"Software\"\n\t{\n"
        "\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"" +
        std::string(apps_key) + "\"\n\t\t\t\t{\n";
    for (const auto& a : apps) {
        t += "\t\t\t\t\t\"" + std::string(a.appid) + "\"\n\t\t\t\t\t{\n";
        // Looks at the first character, so "" leaves the key out while "0" is written. The pointer
        // must not be null.
        if (*a.last_played)
            t += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::string(a.last_played) + "\"\n";
        if (*a.playtime) t += "\t\t\t\t\t\t\"Playtime\"\t\t\"" + std::string(a.playtime) + "\"\n";
        t += "\t\t\t\t\t\t\"cloud\" { \"last_sync_state\" \"synchronized\" }\n\t\t\t\t\t}\n";
    }
    // Closes the five blocks from apps out to UserLocalConfigStore, 20 characters in all; the test
    // of a torn file counts on its cut reaching past them.
    return t + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// A MostRecent mark beats a later sign-in, and of two marked accounts the first in the file wins:
// in the second case a (time 100) is expected over b (time 500). Timestamps decide when no account
// is marked. A torn or foreign text gives no account, not an error.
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

// The distance from kBase must lie in 1 to 4294967295. One more no longer fits 32 bits, kBase
// itself would be account 0, and an id below the base, such as 5, would wrap round in a plain
// unsigned subtraction.
TEST(AccountId, Range) {
    EXPECT_EQ(account_id(kBase + 1), 1u);
    EXPECT_EQ(account_id(kBase + 4294967295ull), 4294967295u);
    EXPECT_EQ(account_id(kBase + 4294967296ull), std::nullopt);
    EXPECT_EQ(account_id(kBase), std::nullopt);
    EXPECT_EQ(account_id(5), std::nullopt);
}

// A figure that cannot be read counts as 0 without spoiling its neighbour: app 30 loses its
// minutes, one past 32 bits, but keeps LastPlayed 7. Apps left with two zeros, 10 and 40, are
// dropped, as are keys that are no plain 32-bit number.
TEST(ParseLocalconfig, ReadsMinutesAndLastPlayed) {
    auto got = parse_localconfig(localconfig({{"730", "750", "1700000000"},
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
    EXPECT_EQ(got.failure, PlaytimeFailure::none);
    EXPECT_EQ(got.playtime, expected);
}

// Keys match in any case, so PLAYTIME 5 comes first and the 9 after it is ignored. The 7 sits one
// block deeper, in cloud, and does not belong to the app. The second 730 block adds nothing, and
// 570 has a text where a block is needed.
TEST(ParseLocalconfig, FirstFigureAndFirstAppCount) {
    const std::string text = R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" {
        "730" { "PLAYTIME" "5" "Playtime" "9" "cloud" { "Playtime" "7" } }
        "730" { "Playtime" "8" }
        "570" "not a block"
    } } } } })";
    EXPECT_EQ(parse_localconfig(text).playtime, (PlaytimeMap{{730, {5, 0}}}));
}

TEST(ParseLocalconfig, WhatFailsAndWhatDoesNot) {
    std::string cut = localconfig({{"730", "5", "1"}});
    // The text now ends inside app 730, after its LastPlayed. The expected map is empty all the
    // same: a torn file yields no partial figures.
    cut.resize(cut.find("\"Playtime\""));
    std::string bad_apps = localconfig({{"730", "5", "1"}});
    // Puts the bad byte inside the apps block, just after the opening quote of "cloud", where it
    // fails the whole parse.
    bad_apps.insert(bad_apps.find("cloud"), "\xff");
    std::string bad_elsewhere = localconfig({{"730", "5", "1"}});
    // The same kind of bytes, and a bare word, in the friends block do no harm, since nothing
    // there is wanted. A bare word as the outermost key is malformed, as the last case shows.
    bad_elsewhere.insert(bad_elsewhere.find("\"x\""), "\"\xff\xc0\" \"\xfe\" junk ");
    // A store without an apps block counts as no play times, not as a failure.
    const std::pair<std::string, LocalconfigPlaytime> cases[] = {
        {localconfig({{"730", "5", "1"}}, "Apps"), {{{730, {5, 1}}}, PlaytimeFailure::none}},
        {bad_elsewhere, {{{730, {5, 1}}}, PlaytimeFailure::none}},
        {"\"UserLocalConfigStore\" { }", {{}, PlaytimeFailure::none}},
        {cut, {{}, PlaytimeFailure::torn}},
        {bad_apps, {{}, PlaytimeFailure::invalid_utf8}},
        {"UserLocalConfigStore { }", {{}, PlaytimeFailure::malformed}},
    };
    for (const auto& [text, expected] : cases) {
        auto got = parse_localconfig(text);
        EXPECT_EQ(got.failure, expected.failure) << text;
        EXPECT_EQ(got.playtime, expected.playtime) << text;
    }
}

// The active user comes first, then the most recent account if it has a file, then the first one
// listed with a file: with 6 most recent and files for 5 and 7, the choice is 5. Without any of
// these there is no account.
TEST(PlaytimeAccount, Choice) {
    using Ids = std::vector<std::uint32_t>;
    struct Case {
        std::optional<std::uint32_t> active, most_recent;
        // Accounts that have a localconfig.vdf; their order decides the last fallback.
        Ids with_file;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        // The client's active user wins, even before it has a file.
        {7, 5, {5, 7}, 7},
        {9, 5, {5, 7}, 9},
        // Not known (0 is no user): the most recent account, if it has one.
        {std::nullopt, 5, {5, 7}, 5},
        {0, 5, {5, 7}, 5},
        {std::nullopt, 6, {5, 7}, 5},
        {std::nullopt, std::nullopt, {7}, 7},
        {std::nullopt, 6, {}, std::nullopt},
        {std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_playtime_account(c.active, c.most_recent, c.with_file), c.expected)
            << c.active.value_or(0) << " " << c.most_recent.value_or(0);
    }
}

// A Steam folder with three accounts; the second signed in last, the third
// has no play-time file.
class PlaytimeFolder : public ::testing::Test {
  protected:
    // The first account holds 9999 minutes for the same game the second has 750 for, so a wrong
    // choice of account shows in the figure.
    void SetUp() override {
        test::write_file(dir_ / "config" / "loginusers.vdf",
                         loginusers(user_block(kBase + 1001, "first", false, "100") +
                                    user_block(kBase + 2002, "second", true, "200") +
                                    user_block(kBase + 3003, "third", false, "50")));
        test::write_file(local(1001), localconfig({{"730", "9999", "1"}}));
        test::write_file(local(2002),
                         localconfig({{"730", "750", "1700000000"}, {"570", "60", "5"}}));
        // The folder exists but the file does not, which is how an account with nothing recorded
        // looks here.
        fs::create_directories(dir_ / "userdata" / "3003" / "config");
    }
    // Takes the 32-bit account id, not the 64-bit one that loginusers.vdf uses.
    fs::path local(std::uint32_t id) const {
        return dir_ / "userdata" / std::to_string(id) / "config" / "localconfig.vdf";
    }
    // Uses a new PlaytimeFiles each time, so nothing is remembered and "unchanged" cannot be
    // right. The outcome "none" passes and comes back as an empty map.
    PlaytimeMap read(std::optional<std::uint32_t> active = std::nullopt) {
        auto got = PlaytimeFiles().read(dir_.path(), active);
        EXPECT_NE(got.outcome, PlaytimeRead::Outcome::failed);
        EXPECT_NE(got.outcome, PlaytimeRead::Outcome::unchanged);
        return got.playtime;
    }
    test::TempDir dir_;
};

TEST_F(PlaytimeFolder, ReadsTheAccountThatCounts) {
    const PlaytimeMap second = {{730, {750, 1700000000}}, {570, {60, 5}}};
    const PlaytimeMap first = {{730, {9999, 1}}};
    EXPECT_EQ(read(), second);
    EXPECT_EQ(read(1001), first);
    EXPECT_EQ(read(3003), PlaytimeMap{});  // active, but nothing recorded yet

    std::vector<GameInfo> games = {{730, "CS", "", 3, true}, {440, "TF2", "", 3, false}};
    apply_playtime(games, read());
    EXPECT_EQ(games[0].playtimeForever, 750u);
    EXPECT_EQ(games[1].playtimeForever, 0u);  // absent: back to 0

    // The most recent account without a file: the next one that has one.
    fs::remove(local(2002));
    // Account 2002 is still marked most recent but has lost its file, so 1001 steps in. The torn
    // loginusers.vdf written next names nobody, and the result stays the same.
    EXPECT_EQ(read(), first);
    test::write_file(dir_ / "config" / "loginusers.vdf", "\"users\" { \"1\" ");
    EXPECT_EQ(read(), first);
    fs::remove(local(1001));
    EXPECT_EQ(read(), PlaytimeMap{});
    EXPECT_EQ(PlaytimeFiles().read(dir_ / "no such folder").outcome, PlaytimeRead::Outcome::none);
}

// All reads go through one object. Going to account 1001 and back to 2002 reads the file anew,
// although it did not change in between.
TEST_F(PlaytimeFolder, AnUnchangedFileIsNotReadAgain) {
    PlaytimeFiles files;
    EXPECT_EQ(files.read(dir_.path()).outcome, PlaytimeRead::Outcome::read);
    EXPECT_EQ(files.read(dir_.path()).outcome, PlaytimeRead::Outcome::unchanged);
    // Another account's file is another file.
    EXPECT_EQ(files.read(dir_.path(), 1001).outcome, PlaytimeRead::Outcome::read);
    EXPECT_EQ(files.read(dir_.path()).outcome, PlaytimeRead::Outcome::read);

    // Same size, new time: read again.
    auto text = localconfig({{"730", "751", "1700000000"}, {"570", "60", "5"}});
    test::write_file(local(2002), text);
    // The new text has the same length (750 became 751), so the time alone must give the change
    // away. It is moved by hand because two quick writes may get the same time stamp.
    const auto later = fs::last_write_time(local(2002)) + std::chrono::seconds(5);
    fs::last_write_time(local(2002), later);
    auto got = files.read(dir_.path());
    EXPECT_EQ(got.outcome, PlaytimeRead::Outcome::read);
    EXPECT_EQ(got.playtime.at(730).minutes, 751u);
    // Same time, new size: read again.
    test::write_file(local(2002), localconfig({{"730", "7510", "1700000000"}}));
    // Puts the time back to the one already seen, which leaves the size as the sole difference.
    fs::last_write_time(local(2002), later);
    got = files.read(dir_.path());
    EXPECT_EQ(got.outcome, PlaytimeRead::Outcome::read);
    EXPECT_EQ(got.playtime.at(730).minutes, 7510u);
}

TEST_F(PlaytimeFolder, ReadsInPiecesAndSaysWhyAReadFailed) {
    // Other blocks far larger than one piece of the read, with texts and
    // braces across the piece boundaries.
    std::string big = "\"UserLocalConfigStore\"\n{\n";
    // Each block carries a brace, an escaped quote and a byte that is not UTF-8 inside a quoted
    // text. A reader that lost its place between two pieces would take them for structure.
    for (int i = 0; i < 40000; ++i)
        big += "\t\"f" + std::to_string(i) + "\" { \"t\" \"}\\\"{\xff\" }\n";
    std::string text = localconfig({{"730", "42", "7"}});
    // Swaps the opening line and its brace for the filler, which begins with the same two lines.
    // The +2 covers the brace and the line end after it.
    text.replace(0, text.find('{') + 2, big);
    // The filler comes to about 1 MB against 786432 bytes here. If it were made shorter, the test
    // would no longer cross several pieces.
    ASSERT_GT(text.size(), 3u * (256u << 10));
    test::write_file(local(2002), text);
    PlaytimeFiles files;
    auto got = files.read(dir_.path());
    EXPECT_EQ(got.outcome, PlaytimeRead::Outcome::read);
    EXPECT_EQ(got.playtime, (PlaytimeMap{{730, {42, 7}}}));

    // Cut off while Steam writes it, and over the size limit (sparse).
    test::write_file(local(2002), text.substr(0, text.size() - 40));
    // The 40 characters cut off are the closing braces and part of the cloud line, so the file
    // ends inside the quoted text "synchronized".
    got = files.read(dir_.path());
    EXPECT_EQ(got.outcome, PlaytimeRead::Outcome::failed);
    EXPECT_EQ(got.failure, PlaytimeFailure::torn);
    // The content is still torn, yet too_large is expected: the size decides before the content
    // does.
    fs::resize_file(local(2002), kMaxLocalconfigBytes + 1);
    got = files.read(dir_.path());
    EXPECT_EQ(got.outcome, PlaytimeRead::Outcome::failed);
    EXPECT_EQ(got.failure, PlaytimeFailure::too_large);
    // A failed file is not read again until it changes.
    EXPECT_EQ(files.read(dir_.path()).outcome, PlaytimeRead::Outcome::unchanged);

    // The message tells the user that the earlier play times stay in use, so a caller must not
    // replace them with the empty result of a failed read.
    EXPECT_EQ(
        playtime_failure_message(PlaytimeFailure::torn),
        "读取游戏时长失败: localconfig.vdf 文件不完整（Steam 可能正在写入），沿用上次读到的时长");
}

}  // namespace
}  // namespace tw
