#include "config.h"
#include "data_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "fixture.h"
#include "platform/files.h"

namespace {

using tw::Config;
namespace fs = std::filesystem;

// ---- parsing ---------------------------------------------------------------

TEST(ParseConfig, AcceptsWellFormedFiles) {
    struct Case {
        const char* name;
        std::string text;
        Config expected;
    };
    Config full;
    full.account_name = "玩家 \"one\"";
    full.refresh_token = "tok\n";
    full.selected = {10, 20, 10};
    full.favorites = {4294967295u, 0};
    full.auto_idle = true;
    Config only570;
    only570.selected = {570};
    const Case cases[] = {
        {"empty object", "{}", Config{}},
        {"all five keys",
         R"({"account_name":"\u73a9\u5bb6 \"one\"","refresh_token":"tok\n",)"
         R"("selected":[10,20,10],"favorites":[4294967295,0],"auto_idle":true})",
         full},
        {"only selected", R"({"selected":[570]})", only570},
        {"nulls for the texts", R"({"account_name":null,"refresh_token":null})", Config{}},
        {"json white space around", " \t\r\n{ \"selected\" : [ 570 ] }\n\r\t ", only570},
        {"unknown keys of any type are skipped",
         R"({"window":{"w":800,"h":[1,{"x":-1.5}]},"selected":[570],"x":"y","z":null})", only570},
        {"minus zero is zero", R"({"selected":[-0]})",
         [] {
             Config c;
             c.selected = {0};
             return c;
         }()},
    };
    for (const auto& c : cases) {
        auto got = tw::parse_config(c.text);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

TEST(ParseConfig, RejectsTheWholeFileOnAnyFault) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"not UTF-8 inside a string", "{\"account_name\":\"\xFF\"}"},
        {"not UTF-8 in a skipped key", "{\"x\":\"\xC0\xAF\"}"},
        {"array at the top", "[]"},
        {"number at the top", "1"},
        {"text after the value", "{} {}"},
        {"trailing garbage", "{}x"},
        {"NUL after the value", std::string("{}\0", 3)},
        {"NUL then more", std::string("{\"selected\":[1]}\0{", 18)},
        {"raw NUL inside a string", std::string("{\"account_name\":\"a\0b\"}", 22)},
        {"non-JSON white space", "\v{}"},
        {"no-break space", "{}\xC2\xA0"},
        {"comment", "{} // c"},
        {"trailing comma", R"({"selected":[1,]})"},
        {"negative AppID", R"({"selected":[-1]})"},
        {"fractional AppID", R"({"selected":[1.5]})"},
        {"AppID with exponent", R"({"selected":[1e3]})"},
        {"AppID one above the range", R"({"favorites":[4294967296]})"},
        {"AppID far above the range", R"({"favorites":[18446744073709551616]})"},
        {"AppID as a string", R"({"selected":["570"]})"},
        {"null inside a list", R"({"selected":[null]})"},
        {"nested list", R"({"selected":[[570]]})"},
        {"list as an object", R"({"selected":{"a":1}})"},
        {"list as null", R"({"selected":null})"},
        {"auto_idle as 1", R"({"auto_idle":1})"},
        {"auto_idle as null", R"({"auto_idle":null})"},
        {"auto_idle as a string", R"({"auto_idle":"true"})"},
        {"account_name as a number", R"({"account_name":5})"},
        {"refresh_token as a list", R"({"refresh_token":["a"]})"},
        {"duplicate known key", R"({"selected":[1],"selected":[2]})"},
        {"duplicate unknown key", R"({"w":1,"w":1})"},
        {"duplicate key in a nested object", R"({"w":{"a":1,"a":2}})"},
        {"lone surrogate escape", R"({"account_name":"\ud800"})"},
        {"unterminated", R"({"selected":[570])"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(tw::parse_config(text).has_value()) << name;
    }
}

TEST(ParseConfig, DeepNestingInASkippedKeyIsHandled) {
    std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(tw::parse_config(deep).has_value());
    std::string unclosed = R"({"x":)" + std::string(100000, '[');
    EXPECT_FALSE(tw::parse_config(unclosed).has_value());
}

// ---- encoding ----------------------------------------------------------------

TEST(EncodeConfig, DefaultLayout) {
    EXPECT_EQ(tw::encode_config(Config{}),
              "{\n"
              "  \"account_name\": null,\n"
              "  \"refresh_token\": null,\n"
              "  \"selected\": [],\n"
              "  \"favorites\": [],\n"
              "  \"auto_idle\": false\n"
              "}");
}

TEST(EncodeConfig, FullLayoutWithOnlyRequiredEscapes) {
    Config c;
    c.account_name = "名字/\"q\"\\ é";
    c.refresh_token = std::string("a\tb\x01\x7F\0", 6);
    c.selected = {570, 10, 570};
    c.favorites = {4294967295u};
    c.auto_idle = true;
    EXPECT_EQ(tw::encode_config(c),
              "{\n"
              "  \"account_name\": \"名字/\\\"q\\\"\\\\ é\",\n"
              "  \"refresh_token\": \"a\\tb\\u0001\x7F\\u0000\",\n"
              "  \"selected\": [\n"
              "    570,\n"
              "    10,\n"
              "    570\n"
              "  ],\n"
              "  \"favorites\": [\n"
              "    4294967295\n"
              "  ],\n"
              "  \"auto_idle\": true\n"
              "}");
}

TEST(EncodeConfig, RoundTripsThroughTheParser) {
    Config c;
    c.account_name = "";
    c.refresh_token = "\xF0\x9F\x98\x80 \"\\\n";
    c.selected = {0, 1, 4294967295u};
    c.favorites = {};
    c.auto_idle = true;
    auto back = tw::parse_config(tw::encode_config(c));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
}

// ---- the file ----------------------------------------------------------------

// config.json in a throw-away data folder.
class ConfigFile : public ::testing::Test {
  protected:
    tw::test::TempDir root_;
    const fs::path dir_ = root_ / "data" / "Tarn Wick";
    const fs::path file_ = dir_ / "config.json";
};

TEST_F(ConfigFile, MissingFileGivesTheDefaultAndCreatesNothing) {
    EXPECT_EQ(tw::load_config_file(file_), Config{});
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(ConfigFile, SaveCreatesTheFolderAndLoadReadsItBack) {
    Config c;
    c.account_name = "名字";
    c.selected = {570, 730};
    c.favorites = {730};
    tw::save_config_file(file_, c);
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(c));
    EXPECT_EQ(tw::load_config_file(file_), c);
}

TEST_F(ConfigFile, SaveLeavesNoTemporaryFileBehind) {
    tw::save_config_file(file_, Config{});
    Config c;
    c.selected = {1};
    tw::save_config_file(file_, c);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, DamagedFilesGiveTheDefaultAndStayUntilTheNextSave) {
    const std::string damaged[] = {
        "\xEF\xBB\xBF{\"selected\":[570]}",
        "{\"selected\":[570],\"auto_idle\":1}",
        "{\"selected\":[-570]}",
        "{\"selected\":[570]",  // a write cut short
        std::string("{\"selected\":[570]}\0", 19),
    };
    for (const auto& text : damaged) {
        tw::test::write_file(file_, text);
        EXPECT_EQ(tw::load_config_file(file_), Config{}) << text;
        EXPECT_EQ(tw::test::read_file(file_), text) << "loading must not write";
    }
    Config c;
    c.favorites = {440};
    tw::save_config_file(file_, c);
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(c));
}

TEST_F(ConfigFile, ForeignKeysAreGoneAfterTheNextSave) {
    tw::test::write_file(file_, R"({"selected":[570],"window":{"width":800}})");
    Config c = tw::load_config_file(file_);
    Config expected;
    expected.selected = {570};
    EXPECT_EQ(c, expected);
    tw::save_config_file(file_, c);
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(expected));
}

TEST_F(ConfigFile, AFolderInPlaceOfTheFileGivesTheDefault) {
    fs::create_directories(file_);
    EXPECT_EQ(tw::load_config_file(file_), Config{});
}

// load_config and save_config on the real data folder: a throw-away one on
// Linux; on Windows the test prefix's, with its config.json put back after.
TEST(ConfigDataFolder, RoundTrip) {
    tw::test::TempDir home;
#ifndef _WIN32
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    const fs::path dir = tw::data_dir();
    ASSERT_EQ(dir.string().rfind(home.path().string(), 0), 0u) << "never the real user's folder";
    EXPECT_EQ(tw::load_config(), Config{});
    EXPECT_FALSE(fs::exists(dir));
#else
    const fs::path dir = tw::data_dir();
    const bool had = fs::exists(dir / "config.json");
    const std::string saved = had ? tw::test::read_file(dir / "config.json") : std::string();
#endif
    Config c;
    c.refresh_token = "t";
    c.selected = {10, 20, 10};
    c.auto_idle = true;
    tw::save_config(c);
    EXPECT_EQ(tw::test::read_file(dir / "config.json"), tw::encode_config(c));
    EXPECT_EQ(tw::load_config(), c);
#ifdef _WIN32
    if (had)
        tw::test::write_file(dir / "config.json", saved);
    else
        fs::remove(dir / "config.json");
#endif
}

// ---- atomic replacement -----------------------------------------------------

TEST(AtomicWrite, ReplacesTheWholeFile) {
    tw::test::TempDir dir;
    const auto target = dir / "f.json";
    tw::test::write_file(target, std::string(10000, 'x'));
    ASSERT_TRUE(tw::platform::write_file_atomic(target, "short"));
    EXPECT_EQ(tw::test::read_file(target), "short");
    ASSERT_TRUE(tw::platform::write_file_atomic(target, ""));
    EXPECT_EQ(tw::test::read_file(target), "");
}

TEST(AtomicWrite, FailureLeavesNoTraceAndTheTargetIntact) {
    tw::test::TempDir dir;
    // The target is a folder that holds a file: the final rename must fail.
    const auto target = dir / "f.json";
    tw::test::write_file(target / "inner", "keep");
    EXPECT_FALSE(tw::platform::write_file_atomic(target, "new"));
    EXPECT_EQ(tw::test::read_file(target / "inner"), "keep");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary file must be removed";

    EXPECT_FALSE(tw::platform::write_file_atomic(dir / "missing" / "f.json", "x"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
