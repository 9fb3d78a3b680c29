/*
 * Checks how settings travel between their three forms: the Settings struct, the JSON text of the
 * file and the smaller JSON object the page sees. The file side is lenient per key but strict
 * about form: malformed text is refused whole, while an unusable value is held back and written
 * out again in its place. The page side is strict, so one bad key rejects the whole change. Most
 * tests run a value through parse_settings or apply_page_settings, then through encode_settings,
 * and compare whole structs or parsed JSON, so a lost field shows up. sample() supplies the
 * well-filled value that the round trips and page tests share.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Changing a value here also changes what ShowsThePageKeys must list, since that test spells out
// the page form of this struct. start_hidden stays false, and AppliesAChangeOrRejectsItWhole
// relies on that to see its own change.
Settings sample() {
    Settings s;
    s.start_with_system = true;
    s.resume = true;
    s.stop_after_minutes = 90;
    // The largest value an unsigned 32-bit field can hold; 4294967296, one more, is refused by
    // both the file and the page tests.
    s.stop_at_hours = 4294967295u;
    s.sort = GameSort::last_played;
    s.language = LanguageChoice::en;
    // The repeated 730 has to come back from a round trip, so neither writer nor parser may sort
    // the list or drop duplicates.
    s.resume_appids = {730, 570, 730};
    s.schedule_enabled = true;
    // Days are a bit mask with day 1 in bit 0: 0x1f is days 1 to 5, 0x60 is days 6 and 7. Times
    // are minutes since midnight, so 23 * 60 + 30 = 1410 is 23:30. The second window ends at 120
    // after starting at 1320, which means it runs past midnight; an end smaller than the start is
    // valid.
    s.schedule_windows = {ScheduleWindow{0x1f, 18 * 60, 23 * 60 + 30},
                          ScheduleWindow{0x60, 22 * 60, 2 * 60}};
    s.games[730].target_hours = 20;
    s.games[730].idled_minutes = 12.5;
    s.games[440].max_idle_minutes = 90;
    // An unknown member inside a single game's entry, with non-ASCII text, must survive as well as
    // unknown keys at the top level.
    s.games[440].unknown["note"] = "保留";
    return s;
}

TEST(ParseSettings, AcceptedFiles) {
    Settings only_sort;
    only_sort.sort = GameSort::playtime;
    Settings with_unknown = only_sort;
    with_unknown.unknown["window"] = {{"w", 800}};
    // A JSON null still counts as a present key and has to be kept, not treated as absent.
    with_unknown.unknown["z"] = nullptr;
    const std::pair<std::string, Settings> cases[] = {
        {"{}", Settings{}},
        {" {\"sort\" : \"playtime\"}\n", only_sort},
        {R"({"window":{"w":800},"sort":"playtime","z":null})", with_unknown},
        {encode_settings(sample()), sample()},
    };
    for (const auto& [text, expected] : cases) {
        auto got = parse_settings(text);
        // Stops before *got is read on a failed result; the text is printed to tell which case it
        // was.
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, expected) << text;
    }
}

TEST(ParseSettings, RejectsTheWholeFileOnAnyFault) {
    // The text is a std::string because the NUL case needs its explicit length of 3; a plain C
    // string would end at the NUL and look like a valid "{}". By default nlohmann's parser skips a
    // byte-order mark and lets duplicate keys through, so relying on it alone would fail those
    // cases.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"array", "[]"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not UTF-8", "{\"x\":\"\xFF\"}"},
        {"NUL after the value", std::string("{}\0", 3)},
        {"text after the value", "{} {}"},
        {"comment", "{} // c"},
        {"cut short", "{\"resume\":true"},
        {"duplicate known key", R"({"resume":true,"resume":false})"},
        {"duplicate unknown key", R"({"w":1,"w":1})"},
        {"duplicate key deep inside", R"({"w":[{"a":1,"a":1}]})"},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(parse_settings(text)) << what;
}

// A value that this version does not take (a later version's sort order, a
// limit out of range) costs only its own key: the field keeps its default,
// the other keys are read, and the value goes back into the file as it was,
// in its key's place.
TEST(ParseSettings, AValueNotAcceptedRejectsOnlyItsKey) {
    // One file text and the single key in it whose value must be refused; the label only appears
    // in failure messages.
    struct Case {
        const char* what;
        const char* text;
        std::string key;
    };
    const Case cases[] = {
        {"flag as a number", R"({"resume":1,"start_hidden":true})", "resume"},
        {"flag as a string", R"({"start_with_system":"true"})", "start_with_system"},
        {"negative minutes", R"({"start_hidden":true,"stop_after_minutes":-1})",
         "stop_after_minutes"},
        {"fractional hours", R"({"stop_at_hours":1.5,"start_hidden":true})", "stop_at_hours"},
        {"hours above 32 bits", R"({"stop_at_hours":4294967296})", "stop_at_hours"},
        {"a later version's sort", R"({"start_hidden":true,"sort":"random"})", "sort"},
        {"sort as a number", R"({"sort":1})", "sort"},
        {"a later version's language", R"({"language":"fr","start_hidden":true})", "language"},
        {"language in another spelling", R"({"language":"zh_CN"})", "language"},
        {"language as a list", R"({"language":["en"]})", "language"},
        {"resume list with a string", R"({"resume_appids":["730"],"start_hidden":true})",
         "resume_appids"},
        {"resume list as an object", R"({"resume_appids":{"a":[1]}})", "resume_appids"},
        {"schedule switch as a string", R"({"scheduleEnabled":"on","start_hidden":true})",
         "scheduleEnabled"},
        {"a window without a day",
         R"({"scheduleWindows":[{"days":[],"start":"18:00","end":"19:00"}]})", "scheduleWindows"},
        {"a window at 24:00",
         R"({"scheduleWindows":[{"days":[1],"start":"18:00","end":"24:00"}],"start_hidden":true})",
         "scheduleWindows"},
        {"windows as an object", R"({"scheduleWindows":{"days":[1]}})", "scheduleWindows"},
        {"games as a list", R"({"games":[{"targetHours":1}]})", "games"},
    };
    for (const auto& c : cases) {
        const auto file = nlohmann::ordered_json::parse(c.text);
        // Expectations come from the case text itself: mere presence of start_hidden is taken to
        // mean true, so a new case must not set it to false.
        const bool hidden = file.contains("start_hidden");
        auto got = parse_settings(c.text);
        ASSERT_TRUE(got) << c.what;
        Settings expected;
        expected.start_hidden = hidden;
        // A refused value of a known key is held in the same container as unknown keys, under its
        // file name.
        expected.unknown[c.key] = file.at(c.key);
        EXPECT_EQ(*got, expected) << c.what;
        // Written back: the kept value in its key's place, nothing else lost.
        const auto written = nlohmann::ordered_json::parse(encode_settings(*got));
        EXPECT_EQ(written.at(c.key), file.at(c.key)) << c.what;
        // The writer puts out 11 known keys even when the file had one. The kept value fills its
        // own key's slot instead of adding a twelfth, so a new known key means raising this count
        // here and below.
        EXPECT_EQ(written.size(), 11u) << c.what;
        EXPECT_EQ(written.at("start_hidden"), hidden) << c.what;
    }
    // The user's own choice then replaces the kept value.
    const std::pair<const char*, nlohmann::json> chosen[] = {
        {"sort", "name"}, {"stopAtHours", 5}, {"resume", true}, {"language", "zh-CN"}};
    // Each round starts from a file with four refused values and sets just one of them from the
    // page. The chosen value must win over the kept one when written: picking "name" has to
    // replace "random".
    for (const auto& [page_key, value] : chosen) {
        auto kept =
            parse_settings(R"({"sort":"random","stop_at_hours":-1,"resume":1,"language":"fr"})");
        ASSERT_TRUE(kept);
        nlohmann::json change = nlohmann::json::object();
        change[page_key] = value;
        auto changed = apply_page_settings(*kept, change);
        ASSERT_TRUE(changed) << page_key;
        const auto written = nlohmann::json::parse(encode_settings(*changed));
        // The page and the file spell this key differently; the other three keys tested are the
        // same in both.
        const std::string file_key =
            std::string(page_key) == "stopAtHours" ? "stop_at_hours" : page_key;
        EXPECT_EQ(written.at(file_key), value) << page_key;
        EXPECT_EQ(written.size(), 11u) << page_key;
    }
}

// Members kept for a later version are copied and written recursively:
// 64 levels inside one are the most a file may hold.
TEST(ParseSettings, NestingBeyondSixtyFourLevelsIsRefused) {
    // Builds the text by repetition: nested(2, "[", "]") gives {"resume":true,"later":[[1]]}. The
    // outermost object is not part of the count.
    auto nested = [](int levels, const char* open, const char* close) {
        std::string s = R"({"resume":true,"later":)";
        for (int i = 0; i < levels; ++i) s += open;
        s += "1";
        for (int i = 0; i < levels; ++i) s += close;
        return s + "}";
    };
    EXPECT_TRUE(parse_settings(nested(64, "[", "]")));
    EXPECT_TRUE(parse_settings(nested(64, "{\"a\":", "}")));
    EXPECT_FALSE(parse_settings(nested(65, "[", "]")));
    EXPECT_FALSE(parse_settings(nested(65, "{\"a\":", "}")));
    // Far beyond the limit, refusal must come without recursing once per level, which could
    // exhaust the stack.
    EXPECT_FALSE(parse_settings(nested(100'000, "[", "]")));
    // Brackets inside strings are text.
    EXPECT_TRUE(parse_settings(R"({"later":")" + std::string(200, '[') + R"(\"["})"));
}

// One game's goals that cannot be read cost that game alone: the others are
// read, and it goes back into the file as it was.
TEST(ParseSettings, AGameWhoseGoalsCannotBeReadCostsOnlyThatGame) {
    // Only 730 is usable. The others fail by a negative target, a leading zero, a name that is no
    // number, an id one above 32 bits, and a string where an object belongs.
    const char* text = R"({"games":{
        "730":{"targetHours":20,"idledMinutes":12.5,"later":[1]},
        "440":{"targetHours":-1},
        "0730":{"targetHours":1},
        "steam":{"maxIdleMinutes":5},
        "4294967296":{"maxIdleMinutes":5},
        "570":"20 hours"}})";
    auto got = parse_settings(text);
    ASSERT_TRUE(got);
    GameGoal kept;
    kept.target_hours = 20;
    kept.idled_minutes = 12.5;
    kept.unknown["later"] = {1};
    EXPECT_EQ(got->games, (GameGoals{{730, kept}}));
    // Refused games are not moved to the top-level unknown keys, because the "games" key itself
    // was accepted.
    EXPECT_TRUE(got->unknown.empty());
    const auto file = nlohmann::ordered_json::parse(text)["games"];
    const auto written = nlohmann::ordered_json::parse(encode_settings(*got))["games"];
    // All six entries are still there: the one that was read and the five that were not.
    EXPECT_EQ(written.size(), file.size());
    for (const auto& key : {"440", "0730", "steam", "4294967296", "570"}) {
        EXPECT_EQ(written.at(key), file.at(key)) << key;
    }
    EXPECT_EQ(written.at("730").at("later"), nlohmann::ordered_json({1}));
}

// The exact text is fixed, including two-space indents and no final newline. "resume" moves to its
// set place although it stood between the unknown keys, while "zeta" stays ahead of "alpha", so
// unknown keys must not be sorted.
TEST(EncodeSettings, KnownKeysFirstThenUnknownInFileOrder) {
    auto s = parse_settings(R"({"zeta":1,"resume":true,"alpha":[1,{"b":2}]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(encode_settings(*s),
              "{\n"
              "  \"start_with_system\": false,\n"
              "  \"start_hidden\": false,\n"
              "  \"resume\": true,\n"
              "  \"scheduleEnabled\": false,\n"
              "  \"stop_after_minutes\": 0,\n"
              "  \"stop_at_hours\": 0,\n"
              "  \"sort\": \"library\",\n"
              "  \"language\": \"system\",\n"
              "  \"resume_appids\": [],\n"
              "  \"scheduleWindows\": [],\n"
              "  \"games\": {},\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": 2\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(SettingsFile, MissingOrDamagedGiveDefaultsSaveRoundTrips) {
    test::TempDir dir;
    const fs::path file = dir / "data" / "settings.json";
    EXPECT_EQ(load_settings_file(file), Settings{});
    // Loading a missing file must not create its folder; the save that follows does that.
    EXPECT_FALSE(fs::exists(dir / "data"));

    ASSERT_TRUE(save_settings_file(file, sample()));
    EXPECT_EQ(load_settings_file(file), sample());

    test::write_file(file, "{\"resume\":true,");
    // The caller gets the same defaults for a damaged file as for a missing one and cannot tell
    // them apart from this result.
    EXPECT_EQ(load_settings_file(file), Settings{});
    EXPECT_EQ(test::read_file(file), "{\"resume\":true,");  // loading never writes
}

TEST(PageSettings, ShowsThePageKeys) {
    // resume_appids, games and unknown members are left out of the page's view. Masks become day
    // lists (0x60 gives [6,7]) and minutes become two-digit times (120 gives "02:00").
    EXPECT_EQ(settings_for_page(sample()),
              nlohmann::json::parse(R"({"startWithSystem":true,"startHidden":false,"resume":true,
                 "stopAfterMinutes":90,"stopAtHours":4294967295,"sort":"last_played",
                 "scheduleEnabled":true,"scheduleWindows":[
                   {"days":[1,2,3,4,5],"start":"18:00","end":"23:30"},
                   {"days":[6,7],"start":"22:00","end":"02:00"}],
                 "language":"en"})"));
}

TEST(PageSettings, AppliesAChangeOrRejectsItWhole) {
    Settings current = sample();
    // Keys absent from the change keep their current values; the result is a separate Settings, so
    // current can serve again below.
    auto next = apply_page_settings(
        current, {{"startHidden", true}, {"sort", "name"}, {"language", "system"}});
    ASSERT_TRUE(next);
    Settings expected = current;
    expected.start_hidden = true;
    expected.sort = GameSort::name;
    expected.language = LanguageChoice::system;
    EXPECT_EQ(*next, expected);

    auto windows = apply_page_settings(
        current, {{"scheduleEnabled", false},
                  {"scheduleWindows", {{{"days", {7}}, {"start", "08:00"}, {"end", "09:15"}}}}});
    ASSERT_TRUE(windows);
    EXPECT_FALSE(windows->schedule_enabled);
    // Day 7 is bit 6, hence 0x40; the times become 480 and 555 minutes. The given list replaces
    // both windows of the sample instead of adding to them.
    EXPECT_EQ(windows->schedule_windows,
              (std::vector<ScheduleWindow>{ScheduleWindow{0x40, 8 * 60, 9 * 60 + 15}}));

    // The limits are named as the settings dialog names them.
    const std::pair<nlohmann::json, const char*> bad[] = {
        {{{"startHidden", true}, {"resume", 1}}, "设置项无效: resume"},
        {{{"stop_at_hours", 3}}, "设置项无效: stop_at_hours"},  // the file's spelling
        {{{"resumeAppids", {1}}}, "设置项无效: resumeAppids"},
        {{{"language", "fr"}}, "设置项无效: language"},
        {{{"stopAtHours", -1}}, "单个游戏时长上限（小时）必须是 0 到 4294967295 之间的整数"},
        {{{"stopAtHours", 4294967296ull}},
         "单个游戏时长上限（小时）必须是 0 到 4294967295 之间的整数"},
        {{{"stopAfterMinutes", 1.5}}, "挂机时长上限（分钟）必须是 0 到 4294967295 之间的整数"},
        {{{"stopAfterMinutes", "30"}}, "挂机时长上限（分钟）必须是 0 到 4294967295 之间的整数"},
        {nlohmann::json::array(), "设置必须是一个对象"},
        {{{"scheduleEnabled", "on"}}, "设置项无效: scheduleEnabled"},
        {{{"scheduleWindows", {{{"days", {1}}, {"start", "18:00"}, {"end", "25:00"}}}}},
         "计划时段的结束时间应写成 时:分，例如 18:00"},
        {{{"scheduleWindows", {{{"days", {0}}, {"start", "18:00"}, {"end", "19:00"}}}}},
         "计划时段的星期只能是 1（周一）到 7（周日）"},
        {{{"scheduleWindows", "18:00-19:00"}}, "计划时段必须是一个列表"},
        {{{"games", nlohmann::json::object()}}, "设置项无效: games"},  // set_goal's job
    };
    // Unlike in the file, an unknown or wrongly typed key is an error here, even beside a valid
    // one, as the first case shows. The messages are compared word for word, so rewording one
    // means changing it here too.
    for (const auto& [change, message] : bad) {
        auto r = apply_page_settings(current, change);
        ASSERT_FALSE(r) << change;
        EXPECT_EQ(r.error(), message);
    }
}

}  // namespace
}  // namespace tw
