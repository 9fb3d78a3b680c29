#include "settings.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

Settings sample() {
    Settings s;
    s.start_with_system = true;
    s.resume = true;
    s.stop_after_minutes = 90;
    s.stop_at_hours = 4294967295u;
    s.sort = GameSort::last_played;
    s.resume_appids = {730, 570, 730};
    return s;
}

TEST(ParseSettings, AcceptedFiles) {
    Settings only_sort;
    only_sort.sort = GameSort::playtime;
    Settings with_unknown = only_sort;
    with_unknown.unknown["window"] = {{"w", 800}};
    with_unknown.unknown["z"] = nullptr;
    const std::pair<std::string, Settings> cases[] = {
        {"{}", Settings{}},
        {" {\"sort\" : \"playtime\"}\n", only_sort},
        {R"({"window":{"w":800},"sort":"playtime","z":null})", with_unknown},
        {encode_settings(sample()), sample()},
    };
    for (const auto& [text, expected] : cases) {
        auto got = parse_settings(text);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, expected) << text;
    }
}

TEST(ParseSettings, RejectsTheWholeFileOnAnyFault) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"array", "[]"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not UTF-8", "{\"x\":\"\xFF\"}"},
        {"NUL after the value", std::string("{}\0", 3)},
        {"text after the value", "{} {}"},
        {"comment", "{} // c"},
        {"cut short", "{\"resume\":true"},
        {"flag as a number", R"({"resume":1})"},
        {"flag as a string", R"({"start_hidden":"true"})"},
        {"negative minutes", R"({"stop_after_minutes":-1})"},
        {"fractional hours", R"({"stop_at_hours":1.5})"},
        {"hours above 32 bits", R"({"stop_at_hours":4294967296})"},
        {"unknown sort", R"({"sort":"random"})"},
        {"sort as a number", R"({"sort":1})"},
        {"resume list with a string", R"({"resume_appids":["730"]})"},
        {"resume list as an object", R"({"resume_appids":{}})"},
        {"duplicate known key", R"({"resume":true,"resume":false})"},
        {"duplicate unknown key", R"({"w":1,"w":1})"},
        {"duplicate key deep inside", R"({"w":[{"a":1,"a":1}]})"},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(parse_settings(text)) << what;
}

TEST(EncodeSettings, KnownKeysFirstThenUnknownInFileOrder) {
    auto s = parse_settings(R"({"zeta":1,"resume":true,"alpha":[1,{"b":2}]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(encode_settings(*s),
              "{\n"
              "  \"start_with_system\": false,\n"
              "  \"start_hidden\": false,\n"
              "  \"resume\": true,\n"
              "  \"stop_after_minutes\": 0,\n"
              "  \"stop_at_hours\": 0,\n"
              "  \"sort\": \"library\",\n"
              "  \"resume_appids\": [],\n"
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
    EXPECT_FALSE(fs::exists(dir / "data"));

    ASSERT_TRUE(save_settings_file(file, sample()));
    EXPECT_EQ(load_settings_file(file), sample());

    test::write_file(file, "{\"resume\":true,");
    EXPECT_EQ(load_settings_file(file), Settings{});
    EXPECT_EQ(test::read_file(file), "{\"resume\":true,");  // loading never writes
}

TEST(PageSettings, ShowsThePageKeys) {
    EXPECT_EQ(settings_for_page(sample()),
              nlohmann::json::parse(R"({"startWithSystem":true,"startHidden":false,"resume":true,
                 "stopAfterMinutes":90,"stopAtHours":4294967295,"sort":"last_played"})"));
}

TEST(PageSettings, AppliesAChangeOrRejectsItWhole) {
    Settings current = sample();
    auto next = apply_page_settings(current, {{"startHidden", true}, {"sort", "name"}});
    ASSERT_TRUE(next);
    Settings expected = current;
    expected.start_hidden = true;
    expected.sort = GameSort::name;
    EXPECT_EQ(*next, expected);

    const std::pair<nlohmann::json, const char*> bad[] = {
        {{{"startHidden", true}, {"resume", 1}}, "设置项无效: resume"},
        {{{"stop_at_hours", 3}}, "设置项无效: stop_at_hours"},  // the file's spelling
        {{{"resumeAppids", {1}}}, "设置项无效: resumeAppids"},
        {{{"stopAtHours", -1}}, "设置项无效: stopAtHours"},
        {nlohmann::json::array(), "设置必须是一个对象"},
    };
    for (const auto& [change, message] : bad) {
        auto r = apply_page_settings(current, change);
        ASSERT_FALSE(r) << change;
        EXPECT_EQ(r.error(), message);
    }
}

}  // namespace
}  // namespace tw
