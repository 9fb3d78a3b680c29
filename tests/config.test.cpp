/*
 * Checks the configuration from text to disk: first parse_config and encode_config as plain string
 * functions, then loading and saving of files, then ConfigSaver, and last the atomic write with
 * the clean-up of its leftover temporary files. The encoder tests spell out the expected text, and
 * the file tests then use encode_config as their yardstick for the bytes on disk. Files live in a
 * throw-away folder, except that the tests of the real data folder use the platform's own on
 * Windows. On Linux those tests set XDG_DATA_HOME for the whole process and do not restore it, so
 * each one sets its own value before it asks for data_dir().
 */
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "data_dir.h"
#include "fixture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/self.h"
#include "text.h"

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
    // The lists must come back as written: order and the duplicate 10 are kept, and 4294967295,
    // the largest 32-bit value, is still a valid AppID.
    Config full;
    full.account_name = "玩家 \"one\"";
    full.refresh_token = "tok\n";
    full.selected = {10, 20, 10};
    full.favorites = {4294967295u, 0};
    full.auto_idle = true;
    // Expected result for each text that sets nothing but selected; keys that are absent leave
    // their fields at the defaults.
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
             // -0 is accepted because its value is in range, whereas -1 is refused in the next
             // test, so a parser must not reject on the minus sign alone.
             Config c;
             c.selected = {0};
             return c;
         }()},
    };
    for (const auto& c : cases) {
        auto got = tw::parse_config(c.text);
        // Stops here on a rejected text, since the next line dereferences the result.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

TEST(ParseConfig, RejectsTheWholeFileOnAnyFault) {
    // Texts with a NUL byte are built with an explicit length, because the plain constructor stops
    // at the first NUL: "{}\0" would shrink to the valid "{}" and the case would test nothing. The
    // two AppIDs above the range are 2^32 and 2^64, which would both wrap to 0 in a parser that
    // lets 32-bit or 64-bit numbers overflow.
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
        // A non-fatal check, so that one run names each text that was wrongly accepted.
        EXPECT_FALSE(tw::parse_config(text).has_value()) << name;
    }
}

TEST(ParseConfig, DeepNestingInASkippedKeyIsHandled) {
    // A parser that recurses once per bracket could run out of stack at 100000 levels. Skipping a
    // key therefore needs a depth that does not rest on the call stack, and the unclosed text
    // below must end in a plain rejection, not a crash.
    std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(tw::parse_config(deep).has_value());
    std::string unclosed = R"({"x":)" + std::string(100000, '[');
    EXPECT_FALSE(tw::parse_config(unclosed).has_value());
}

// ---- encoding ----------------------------------------------------------------

TEST(EncodeConfig, DefaultLayout) {
    // Fixes the exact bytes: keys in this order, null for texts that are not set, empty lists on
    // one line, two spaces of indent and no newline after the last brace.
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
    // Picks values at the edges: an empty name, a four-byte UTF-8 character beside a quote, a
    // backslash and a newline, both ends of the AppID range, and an empty list next to a filled
    // one.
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
    // The names in the data folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // The folder must exist, as the iterator throws otherwise. It yields entries in no
        // particular order, hence the sort before any comparison.
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these three members matters: members are initialised as declared, dir_ is built
    // from root_ and file_ from dir_. Only paths are formed here; the data folder itself does not
    // exist until a test or a save creates it.
    tw::test::TempDir root_;
    const fs::path dir_ = root_ / "data" / "Tarn Wick";
    const fs::path file_ = dir_ / "config.json";
};

TEST_F(ConfigFile, MissingFileGivesTheDefaultAndCreatesNothing) {
    auto loaded = tw::load_config_file(file_);
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_FALSE(loaded.damaged);
    // Looks at the parent of the data folder, so that not even the first level of the path may
    // appear through loading.
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(ConfigFile, SaveCreatesTheFolderAndLoadReadsItBack) {
    Config c;
    c.account_name = "名字";
    c.selected = {570, 730};
    c.favorites = {730};
    ASSERT_TRUE(tw::save_config_file(file_, c).ok());
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(c));
    auto loaded = tw::load_config_file(file_);
    EXPECT_EQ(loaded.config, c);
    EXPECT_FALSE(loaded.damaged);
}

TEST_F(ConfigFile, SaveLeavesNoTemporaryFileBehind) {
    // The first save creates the file and the second replaces it, so both ways are covered by the
    // one listing at the end.
    ASSERT_TRUE(tw::save_config_file(file_, Config{}).ok());
    Config c;
    c.selected = {1};
    ASSERT_TRUE(tw::save_config_file(file_, c).ok());
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, DamagedFilesGiveTheDefaultAndStayUntilTheNextSave) {
    // Valid JSON padded with spaces to exactly the limit, and one byte more.
    std::string at_limit = "{\"selected\":[570]}";
    at_limit.resize(static_cast<std::size_t>(tw::kMaxConfigFileBytes), ' ');
    // Spaces after the value are valid JSON, so size alone decides between the two texts: at_limit
    // has to load, and one more byte makes the file damaged.
    const std::string over_limit = at_limit + " ";
    // An empty file counts as damaged, unlike an absent one, which gives the default without the
    // flag. The text with the NUL has 18 visible characters, so the length 19 takes in the NUL.
    const std::string damaged[] = {
        "\xEF\xBB\xBF{\"selected\":[570]}",
        "{\"selected\":[570],\"auto_idle\":1}",
        "{\"selected\":[-570]}",
        "{\"selected\":[570]",  // a write cut short
        std::string("{\"selected\":[570]}\0", 19),
        "",
        over_limit,
    };
    for (const auto& text : damaged) {
        // Only the first 40 bytes go into the trace, because over_limit is larger than the size
        // limit of the file.
        SCOPED_TRACE(text.substr(0, 40));
        tw::test::write_file(file_, text);
        auto loaded = tw::load_config_file(file_);
        EXPECT_EQ(loaded.config, Config{});
        EXPECT_TRUE(loaded.damaged);
        // Compares inside EXPECT_TRUE, so a mismatch does not print both texts, which can be as
        // long as the size limit.
        EXPECT_TRUE(tw::test::read_file(file_) == text) << "loading must not write";
    }
    // The limit itself is still allowed.
    tw::test::write_file(file_, at_limit);
    auto loaded = tw::load_config_file(file_);
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(loaded.config.selected, std::vector<std::uint32_t>{570});

    // The file on disk is now at_limit with all its padding. Comparing with the bare encoding
    // shows that a save replaces the content whole and leaves no tail of the longer text.
    Config c;
    c.favorites = {440};
    ASSERT_TRUE(tw::save_config_file(file_, c).ok());
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(c));
}

TEST_F(ConfigFile, ForeignKeysAreGoneAfterTheNextSave) {
    tw::test::write_file(file_, R"({"selected":[570],"window":{"width":800}})");
    auto loaded = tw::load_config_file(file_);
    Config expected;
    expected.selected = {570};
    EXPECT_EQ(loaded.config, expected);
    EXPECT_FALSE(loaded.damaged);
    // Config has no place for unknown keys. They do not mark the file as damaged, but what was
    // loaded and is saved again no longer holds them.
    ASSERT_TRUE(tw::save_config_file(file_, loaded.config).ok());
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(expected));
}

TEST_F(ConfigFile, AFolderInPlaceOfTheFileIsDamaged) {
    // Makes config.json itself a folder. Something exists at the path but cannot be read as a
    // file, which must not be taken for the harmless case of no file.
    fs::create_directories(file_);
    auto loaded = tw::load_config_file(file_);
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_TRUE(loaded.damaged);
}

// ---- saving for the shared state ---------------------------------------------

const std::string kSaveFailed = "保存配置失败: ";

// Gives each saved state its own bytes, so that a test can tell from the file which state was
// written.
Config with_selection(std::vector<std::uint32_t> ids) {
    Config c;
    c.selected = std::move(ids);
    return c;
}

TEST_F(ConfigFile, SaverReportsEachDistinctFailureOnceAndAgainAfterASuccess) {
    fs::create_directories(dir_);
    // Two ways to fail with different errors: config.json a folder that
    // holds a file (the rename fails), or the data folder a plain file (no
    // file can be made in it).
    const auto block_with_folder = [&] {
        // fs::remove takes away a plain file and does nothing when there is none, but it throws on
        // a folder with content. This step must therefore not run twice without unblock or
        // block_with_file in between.
        fs::remove(file_);
        tw::test::write_file(file_ / "inner", "x");
    };
    const auto block_with_file = [&] {
        fs::remove_all(dir_);
        tw::test::write_file(dir_, "not a folder");
    };
    const auto unblock = [&] {
        // remove_all clears either obstacle, be it a plain file at dir_ or a folder with content.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    };
    // The steps run in order on one saver and build on each other: an empty arrange leaves the
    // previous obstacle in place, so the same error comes again and must stay silent.
    struct Step {
        const char* what;
        std::function<void()> arrange;
        bool reported;  // a "保存配置失败" line comes back
        bool written;
    };
    const Step steps[] = {
        {"first failure", block_with_folder, true, false},
        {"same failure again", [] {}, false, false},
        {"another error", block_with_file, true, false},
        {"that error again", [] {}, false, false},
        {"success", unblock, false, true},
        {"the first failure after a success", block_with_folder, true, false},
    };
    // One saver serves all steps, since it has to remember what it last reported; a new one per
    // step would report the repeated failures too.
    tw::ConfigSaver saver(file_);
    std::uint64_t number = 0;
    std::set<std::string> errors;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.arrange();
        // The content uses the number before it is raised: the first step saves {0} as number 1,
        // the last {5} as number 6. Rising numbers keep the saver from skipping a step as
        // outdated, and differing content lets the check at the end of the loop tell whether this
        // very state reached the file.
        const Config c = with_selection({static_cast<std::uint32_t>(number)});
        auto lines = saver.save(++number, c);
        if (step.reported) {
            // Fatal, because the checks below index the first line.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(kSaveFailed, 0), 0u) << lines[0];
            EXPECT_GT(lines[0].size(), kSaveFailed.size()) << "the error's text follows";
            errors.insert(lines[0]);
        } else {
            // lines.front() is evaluated only when the check fails, that is when there is a line
            // to show.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        EXPECT_EQ(step.written, tw::test::read_file(file_) == tw::encode_config(c));
    }
    // Three steps report, but the first and the last meet the same obstacle and give the same
    // text, so the set ends with two entries.
    EXPECT_EQ(errors.size(), 2u) << "the two obstacles give two different texts";
}

TEST_F(ConfigFile, SaverNeverWritesAnEarlierStateOverALaterOne) {
    tw::ConfigSaver saver(file_);
    // State 2 is written first. Number 1 is older, and the second 2, with {22}, is not newer, so
    // both are skipped without a message and the file still holds {2}; only number 3 gets through.
    EXPECT_TRUE(saver.save(2, with_selection({2})).empty());
    EXPECT_TRUE(saver.save(1, with_selection({1})).empty());
    EXPECT_TRUE(saver.save(2, with_selection({22})).empty());
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(with_selection({2})));
    EXPECT_TRUE(saver.save(3, with_selection({3})).empty());
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(with_selection({3})));
}

TEST_F(ConfigFile, SaverKeepsADamagedFileOnceBeforeTheFirstSave) {
    tw::test::write_file(file_, "{\"selected\":[570]");
    // An earlier copy already has the name, so the new damaged text must replace it.
    tw::test::write_file(dir_ / "config.json.broken", "older copy");
    ASSERT_TRUE(tw::load_config_file(file_).damaged);
    tw::ConfigSaver saver(file_);
    // The call returns nothing to the caller; the notice that names the kept copy arrives among
    // the lines of the first save.
    saver.keep_damaged_file();

    auto lines = saver.save(1, with_selection({1}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("config.json.broken"), std::string::npos) << lines[0];
    EXPECT_EQ(tw::test::read_file(dir_ / "config.json.broken"), "{\"selected\":[570]");
    EXPECT_EQ(tw::test::read_file(file_), tw::encode_config(with_selection({1})));

    // Only once: the next save replaces config.json and keeps nothing.
    tw::test::write_file(file_, "damaged by hand");
    EXPECT_TRUE(saver.save(2, with_selection({2})).empty());
    EXPECT_EQ(tw::test::read_file(dir_ / "config.json.broken"), "{\"selected\":[570]");
    EXPECT_EQ(names(), (std::vector<std::string>{"config.json", "config.json.broken"}));
}

TEST_F(ConfigFile, SaverWithNothingToKeepSaysNothing) {
    tw::ConfigSaver saver(file_);
    // Asking to keep a file that does not exist is no error: the first save neither reports it nor
    // leaves a .broken file.
    saver.keep_damaged_file();
    EXPECT_TRUE(saver.save(1, Config{}).empty());
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
}

// load_config and save_config on the real data folder: a throw-away one on
// Linux; on Windows the test prefix's, with its config.json put back after.
TEST(ConfigDataFolder, RoundTrip) {
    tw::test::TempDir home;
#ifndef _WIN32
    // Must come before data_dir(), which takes the folder from the environment. HOME is set too,
    // because it is the fallback.
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    const fs::path dir = tw::data_dir();
    // Fatal, so that the save further down cannot reach a folder outside the throw-away one.
    ASSERT_EQ(dir.string().rfind(home.path().string(), 0), 0u) << "never the real user's folder";
    EXPECT_EQ(tw::load_config().config, Config{});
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
    ASSERT_TRUE(tw::save_config(c).ok());
    EXPECT_EQ(tw::test::read_file(dir / "config.json"), tw::encode_config(c));
    EXPECT_EQ(tw::load_config().config, c);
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
    // The old content is much longer than the new, so writing over it in place without truncation
    // would leave a tail of x. The empty text after it must give an empty file, not be refused.
    tw::test::write_file(target, std::string(10000, 'x'));
    ASSERT_TRUE(tw::platform::write_file_atomic(target, "short").ok());
    EXPECT_EQ(tw::test::read_file(target), "short");
    ASSERT_TRUE(tw::platform::write_file_atomic(target, "").ok());
    EXPECT_EQ(tw::test::read_file(target), "");
}

TEST(AtomicWrite, FailureLeavesNoTraceAndTheTargetIntact) {
    tw::test::TempDir dir;
    // The target is a folder that holds a file: the final rename must fail.
    const auto target = dir / "f.json";
    tw::test::write_file(target / "inner", "keep");
    auto failed = tw::platform::write_file_atomic(target, "new");
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty()) << "the system's text";
    EXPECT_EQ(tw::test::read_file(target / "inner"), "keep");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // The listing does not descend, so the one entry is the folder f.json; a temporary file left
    // beside it would make two.
    EXPECT_EQ(entries, 1u) << "the temporary file must be removed";

    // The atomic write does not create the parent folder, in contrast to save_config_file, which
    // does.
    EXPECT_FALSE(tw::platform::write_file_atomic(dir / "missing" / "f.json", "x").ok());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Temporary files of saves that were cut short: only the program's own name
// pattern, only when the process named in it has ended.
TEST(AtomicWrite, AbandonedTemporaryFilesOfEndedProcessesAreRemoved) {
    tw::test::TempDir dir;
    const fs::path target = dir / "config.json";
    // Without arguments the program keeps running and stands for a save under way; with 0 it ends
    // by itself.
    auto sleeper = tw::platform::start_process(tw::path_from_utf8(TW_SLEEPER_PATH), {});
    ASSERT_TRUE(sleeper.ok()) << sleeper.error();
    // A process that has ended: started, then waited for.
    auto ended = tw::platform::start_process(tw::path_from_utf8(TW_SLEEPER_PATH), {"0"});
    ASSERT_TRUE(ended.ok()) << ended.error();
    // try_wait also collects the exit status, so on Linux this process leaves no entry behind,
    // unlike the uncollected one below.
    ASSERT_TRUE(tw::test::eventually([&] { return ended->try_wait().has_value(); }));
    const std::string live = std::to_string(sleeper->pid());
    const std::string gone = std::to_string(ended->pid());
    const std::string self = std::to_string(tw::platform::current_pid());
#ifndef _WIN32
    // A process that has ended but that its parent has not collected yet (a
    // program killed a moment ago): it writes nothing more either.
    auto uncollected = tw::platform::start_process(tw::path_from_utf8(TW_SLEEPER_PATH), {"0"});
    ASSERT_TRUE(uncollected.ok()) << uncollected.error();
    const std::string zombie = std::to_string(uncollected->pid());
    // Reads the state from /proc, where Z after the bracketed program name marks a process that
    // has ended but is not collected. try_wait would not do here: it would collect the process and
    // destroy the very state under test.
    ASSERT_TRUE(tw::test::eventually([&] {
        const std::string stat = tw::test::read_file("/proc/" + zombie + "/stat");
        return stat.find(") Z ") != std::string::npos;
    }));
    tw::test::write_file(dir / ("config.json.tmp-" + zombie + "-2"), "x");
    const std::size_t zombies = 1;
#else
    const std::size_t zombies = 0;
#endif

    struct Case {
        std::string name;
        bool removed;
    };
    // A name counts only when it is the target's own name, then .tmp-, a process ID, a hyphen and
    // a number, with nothing before or after. 4000000000 is below 2^32 and is taken as the ID of
    // an ended process, while 99999999999 is above it and the file stays.
    const Case cases[] = {
        {"config.json.tmp-" + gone + "-0", true},
        {"config.json.tmp-" + gone + "-17", true},
        {"config.json.tmp-" + self + "-3", true},  // an earlier process with this ID
        {"config.json.tmp-4000000000-1", true},
        {"config.json.tmp-" + live + "-0", false},  // its save may be under way
        {"config.json", false},
        {"config.json.broken", false},
        {"config.json.tmp-" + gone, false},
        {"config.json.tmp-" + gone + "-", false},
        {"config.json.tmp-" + gone + "-1x", false},
        {"config.json.tmp--1-1", false},
        {"config.json.tmp-99999999999-1", false},  // beyond any process ID
        {"config.json.tmp-x-1", false},
        {"other.json.tmp-" + gone + "-0", false},
        {"xconfig.json.tmp-" + gone + "-0", false},
    };
    for (const auto& c : cases) tw::test::write_file(dir / c.name, "x");
    // A folder of that name is not a file this program wrote.
    fs::create_directories(dir / ("config.json.tmp-" + gone + "-9"));

    // Four cases are marked as removed: two of the ended process, one with this process's own ID
    // and the one with 4000000000. The uncollected process adds a fifth on Linux.
    EXPECT_EQ(tw::platform::remove_abandoned_temp_files(target), 4u + zombies);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(dir / ("config.json.tmp-" + zombie + "-2")));
    // Collected only now, after the clean-up has met it in its uncollected state.
    EXPECT_TRUE(uncollected->try_wait().has_value());
#endif
    EXPECT_TRUE(fs::is_directory(dir / ("config.json.tmp-" + gone + "-9")));
    // Has to stay alive until the clean-up has run, or its file would count as abandoned too.
    sleeper->terminate_and_wait();

    // A missing folder is no error.
    EXPECT_EQ(tw::platform::remove_abandoned_temp_files(dir / "missing" / "config.json"), 0u);
}

// At start-up the application removes them from the data folder.
TEST(ConfigDataFolder, StartUpRemovesInterruptedSaves) {
    tw::test::TempDir home;
#ifndef _WIN32
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
#endif
    const fs::path dir = tw::data_dir();
    const std::string self = std::to_string(tw::platform::current_pid());
    // The file carries this process's own ID. At start-up no save of this process is under way, so
    // such a file comes from an earlier one that had the same ID.
    tw::test::write_file(dir / ("config.json.tmp-" + self + "-0"), "{");
    // Ends like a temporary file but belongs to another name, so it must stay.
    tw::test::write_file(dir / "keep.tmp-1-1", "x");
    tw::remove_interrupted_config_saves();
    EXPECT_FALSE(fs::exists(dir / ("config.json.tmp-" + self + "-0")));
    EXPECT_TRUE(fs::exists(dir / "keep.tmp-1-1"));
    // On Windows the folder outlives the test, so the test takes its own file away.
    fs::remove(dir / "keep.tmp-1-1");
}

}  // namespace
