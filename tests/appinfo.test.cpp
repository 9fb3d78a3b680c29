#include "appinfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "appinfo_writer.h"
#include "fixture.h"
#include "library.h"

namespace tw {
namespace {

using test::AppInfoWriter;
using test::common;
using test::i32;
using test::le32;
using test::map;
using test::nested;
using test::open_map;
using test::other;
using test::str;
using test::u64;
using testing::ElementsAre;
using testing::Pair;
using testing::UnorderedElementsAre;

// The map as an ordered (appid -> "name|type") list, easy to compare.
std::map<std::uint32_t, std::string> flat(const std::unordered_map<std::uint32_t, AppInfo>& m) {
    std::map<std::uint32_t, std::string> out;
    for (const auto& [id, info] : m) out[id] = info.name + "|" + info.type;
    return out;
}

std::map<std::uint32_t, std::string> read(const AppInfoWriter& w) {
    return flat(read_appinfo_bytes(w.bytes()));
}

class BothLayouts : public testing::TestWithParam<unsigned char> {};
INSTANTIATE_TEST_SUITE_P(Appinfo, BothLayouts, testing::Values(0x28, 0x29),
                         [](const auto& info) { return info.param == 0x28 ? "inline" : "table"; });

TEST_P(BothLayouts, ReadsNameAndTypeOfRealisticRecords) {
    AppInfoWriter w(GetParam());
    w.app(730, {i32("appid", 730), common("Counter-Strike 2", "Game"),
                map("extended", {str("developer", "Valve")})});
    // Sections before "common" are stepped over: text, integers, nested maps.
    w.app(570, {i32("appid", 570), str("note", "x"),
                map("config", {map("launch", {map("0", {str("executable", "dota.exe")})}),
                               u64("big", 1ull << 40), i32("n", -1)}),
                map("common", {i32("steam_release_date", 1), str("type", "game"),
                               map("languages", {str("english", "1")}), str("name", "Dota 2"),
                               str("name", "ignored")})});
    w.app(440, {common("Team Fortress 2")});  // no type
    EXPECT_THAT(read(w), ElementsAre(Pair(440, "Team Fortress 2|"), Pair(570, "Dota 2|game"),
                                     Pair(730, "Counter-Strike 2|Game")));
}

TEST_P(BothLayouts, ReadsTheFileBelowTheSteamFolder) {
    test::TempDir dir;
    AppInfoWriter w(GetParam());
    w.app(10, "Counter-Strike", "game");
    w.write(dir / "appcache/appinfo.vdf");
    EXPECT_THAT(flat(read_appinfo(dir.path())), ElementsAre(Pair(10, "Counter-Strike|game")));
    EXPECT_TRUE(read_appinfo(dir / "missing").empty());
    EXPECT_TRUE(read_appinfo({}).empty());
}

TEST_P(BothLayouts, FileReadInChunksMatchesTheBytes) {
    // More than one read chunk, with a record larger than a chunk and
    // records that straddle chunk boundaries.
    test::TempDir dir;
    AppInfoWriter w(GetParam());
    for (std::uint32_t id = 1; id <= 20000; ++id) {
        test::Map sections{common("App " + std::to_string(id), id % 3 ? "game" : "dlc"),
                           map("extended", {str("blob", std::string(id % 500, 'x'))})};
        if (id == 10000) sections.push_back(str("huge", std::string(9 << 20, 'h')));
        w.app(id, sections);
    }
    std::string bytes = w.bytes();
    ASSERT_GT(bytes.size(), 12u << 20);  // three chunks of 4 MB
    ASSERT_EQ(read_appinfo_bytes(bytes).size(), 20000u);
    for (std::size_t cut :
         {bytes.size(), bytes.size() - 1, std::size_t{9 << 20}, std::size_t{15}}) {
        test::write_file(dir / "appcache/appinfo.vdf", std::string_view(bytes).substr(0, cut));
        EXPECT_EQ(flat(read_appinfo(dir.path())),
                  flat(read_appinfo_bytes(std::string_view(bytes).substr(0, cut))))
            << cut;
    }
}

TEST(AppinfoHeader, FirstByteSelectsTheLayout) {
    AppInfoWriter inline_keys(0x28);
    inline_keys.app(1, "One");
    std::string bytes = inline_keys.bytes();

    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
    };
    std::string zeros_magic = AppInfoWriter(inline_keys).magic(0x28).bytes();  // 28 00 00 00
    std::string wrong = bytes;
    wrong[0] = 0x27;
    std::vector<Case> cases = {
        {"0x28 with its usual magic", bytes, true},
        {"0x28 followed by zero bytes", zeros_magic, true},
        {"0x27", wrong, false},
        {"shorter than 16 bytes", bytes.substr(0, 15), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_appinfo_bytes(c.bytes).size(), c.readable ? 1u : 0u) << c.what;
    }
}

TEST(AppinfoHeader, TableOffsetPastTheEndYieldsNothing) {
    AppInfoWriter w(0x29);
    w.app(1, "One");
    std::size_t size = w.bytes().size();
    w.table_offset(size + 100);
    EXPECT_TRUE(read_appinfo_bytes(w.bytes()).empty());
    w.table_offset(~0ull);  // no overflow in offset + 4
    EXPECT_TRUE(read_appinfo_bytes(w.bytes()).empty());
}

TEST(AppinfoHeader, ShortTableDropsOnlyRecordsWhoseKeysItCannotName) {
    // Keys are numbered in first use: appinfo, common, name, type, then the
    // second app's "extended" (4) and "x" (5).
    AppInfoWriter w(0x29);
    w.app(1, "One", "game");
    w.app(2, {map("extended", {str("x", "1")}), common("Two")});
    EXPECT_EQ(read(w).size(), 2u);

    w.table_names(4);  // "extended" and "x" are missing
    EXPECT_THAT(read(w), ElementsAre(Pair(1, "One|game")));
    w.table_names(3);  // "type" cannot be read: the scan stops, the name stays
    EXPECT_THAT(read(w), ElementsAre(Pair(1, "One|")));
    w.table_names(4, true);  // "type" has no NUL: the table ends before it
    EXPECT_THAT(read(w), ElementsAre(Pair(1, "One|")));
    w.table_names(2, true);  // "common" has no NUL: no record can be read
    EXPECT_THAT(read(w), ElementsAre());
}

TEST(AppinfoWalk, EndConditionsKeepWhatWasRead) {
    struct Case {
        const char* what;
        std::function<void(test::Record&)> change_second;
        std::vector<std::uint32_t> expected;
    };
    std::vector<Case> cases = {
        {"intact", [](test::Record&) {}, {1, 2, 3}},
        {"AppID 0 ends the walk", [](test::Record& r) { r.appid = 0; }, {1}},
        {"size 59 ends the walk", [](test::Record& r) { r.size = 59; }, {1}},
        // The next record then starts inside this one's data, with AppID 0
        // (0x29) or a size past the file's end (0x28).
        {"size 60 is an empty record", [](test::Record& r) { r.size = 60; }, {1}},
        {"record end beyond the file", [](test::Record& r) { r.size = 0x7FFFFFFF; }, {1}},
        {"data not a map", [](test::Record& r) { r.data = std::string("\x01x\0y\0", 5); }, {1, 3}},
        {"empty data", [](test::Record& r) { r.data = ""; }, {1, 3}},
    };
    for (unsigned char layout : {0x28, 0x29}) {
        for (const auto& c : cases) {
            AppInfoWriter w(layout);
            w.app(1, "One");
            c.change_second(w.app(2, "Two"));
            w.app(3, "Three");
            std::vector<std::uint32_t> ids;
            for (const auto& [id, v] : read(w)) ids.push_back(id);
            EXPECT_EQ(ids, c.expected) << c.what << " layout " << int(layout);
        }
    }
}

TEST(AppinfoWalk, LaterRecordReplacesEarlierOneForTheSameAppid) {
    AppInfoWriter w(0x28);
    w.app(730, "A");
    w.app(730, "B");
    EXPECT_THAT(read(w), ElementsAre(Pair(730, "B|")));
    w.app(730, {map("common", {str("type", "game")})});  // no name: replaces nothing
    EXPECT_THAT(read(w), ElementsAre(Pair(730, "B|")));
}

TEST(AppinfoWalk, EveryReadStaysInsideItsRecord) {
    // The first record is cut inside its name: the NUL that follows in the
    // next record must not complete it.
    for (unsigned char layout : {0x28, 0x29}) {
        AppInfoWriter w(layout);
        auto& first = w.app(1, {common("Unterminated name that runs on for a while")});
        std::size_t full = w.bytes().size();
        first.cut = 30;  // inside the name in both layouts
        ASSERT_LT(w.bytes().size(), full);
        w.app(2, "Two");
        EXPECT_THAT(read(w), ElementsAre(Pair(2, "Two|"))) << int(layout);
    }
}

TEST(AppinfoRoot, ChildrenBeforeCommonDecideTheRecord) {
    struct Case {
        const char* what;
        test::Kv before;
        bool kept;
    };
    std::vector<Case> cases = {
        {"text", str("k", "v"), true},
        {"int32", i32("k", 7), true},
        {"map", map("k", {str("a", "b"), map("c", {})}), true},
        {"code 4", other(4, "k", le32(1)), false},
        {"code 7", u64("k", 1), false},
        {"unknown code", other(3, "k", le32(1)), false},
        {"end byte", other(8, "k"), false},
        {"map with code 4 inside", map("k", {other(4, "p", le32(1))}), true},
        {"map with code 7 inside", map("k", {u64("p", 1)}), true},
    };
    for (unsigned char layout : {0x28, 0x29}) {
        for (const auto& c : cases) {
            AppInfoWriter w(layout);
            w.app(5, {c.before, common("Five")});
            EXPECT_EQ(read(w).size(), c.kept ? 1u : 0u) << c.what << " layout " << int(layout);
        }
    }
}

TEST(AppinfoRoot, CommonIsMatchedExactly) {
    AppInfoWriter w(0x28);
    w.app(1, {map("Common", {str("name", "Wrong")})});
    w.app(2, {map("commons", {str("name", "Wrong")})});
    w.app(3, {str("common", "not a map"), common("Three")});
    EXPECT_THAT(read(w), ElementsAre(Pair(3, "Three|")));
}

TEST(AppinfoCommon, FirstNameAndTypeWinAndStopCodesKeepWhatWasFound) {
    struct Case {
        const char* what;
        test::Map children;
        std::optional<std::string> expected;  // "name|type", or nothing stored
    };
    std::vector<Case> cases = {
        {"type before name", {str("type", "Tool"), str("name", "N")}, "N|Tool"},
        {"second name ignored", {str("name", "First"), str("name", "Second")}, "First|"},
        {"second type ignored", {str("type", "a"), str("name", "N"), str("type", "b")}, "N|a"},
        {"Name with a capital N", {str("Name", "N")}, std::nullopt},
        {"empty name", {str("name", ""), str("name", "Later")}, std::nullopt},
        {"int32 before name", {i32("gameid", 5), str("name", "N")}, "N|"},
        {"code 7 before name", {u64("gameid", 5), str("name", "N")}, std::nullopt},
        {"code 7 after name", {str("name", "N"), u64("gameid", 5), str("type", "game")}, "N|"},
        {"code 4 after name", {str("name", "N"), other(4, "p", le32(0)), str("type", "g")}, "N|"},
        {"unknown code after name", {str("name", "N"), other(9, "x"), str("type", "g")}, "N|"},
        {"nested map skipped",
         {map("small_capsule", {str("name", "Inner")}), str("name", "N")},
         "N|"},
        {"too deep nested map", {nested(appinfo::kMaxDepth + 1), str("name", "N")}, std::nullopt},
        {"empty common", {}, std::nullopt},
    };
    for (unsigned char layout : {0x28, 0x29}) {
        for (const auto& c : cases) {
            AppInfoWriter w(layout);
            w.app(9, {map("common", c.children)});
            auto got = read(w);
            if (c.expected) {
                EXPECT_THAT(got, ElementsAre(Pair(9, *c.expected))) << c.what;
            } else {
                EXPECT_TRUE(got.empty()) << c.what << " layout " << int(layout);
            }
        }
    }
}

TEST(AppinfoCommon, BrokenNestedMapMakesTheScanYieldNothing) {
    // A nested map whose text has no NUL before the record's end.
    AppInfoWriter w(0x28);
    auto& r = w.app(9, {map("common", {str("name", "N"), map("m", {str("k", "unterminated")})})});
    ASSERT_THAT(read(w), ElementsAre(Pair(9, "N|")));
    // File header 8, record header 8, metadata 60, end record 4.
    std::size_t data = w.bytes().size() - 80;
    r.cut = data - 3 /*three end bytes*/ - 1 /*NUL*/ - 4;  // inside "unterminated"
    EXPECT_TRUE(read(w).empty());
}

TEST(AppinfoCommon, InvalidUtf8IsDecodedLeniently) {
    AppInfoWriter w(0x29);
    w.app(1, "Caf\xC3\xA9 \xFF\xC3", "g\x80");
    EXPECT_THAT(read(w),
                ElementsAre(Pair(1, "Caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD|g\xEF\xBF\xBD")));
}

TEST(AppinfoSkip, UnknownCodeEndsTheSkipRightAfterItsKey) {
    for (unsigned char layout : {0x28, 0x29}) {
        // The skip of "extended" ends after the key of the code-3 entry; the
        // root walk goes on from there and meets "common".
        AppInfoWriter w(layout);
        w.app(1, {open_map("extended", {other(3, "odd")}), common("Found")});
        EXPECT_THAT(read(w), ElementsAre(Pair(1, "Found|"))) << int(layout);

        // With the map's end byte in place, the walk meets that byte next,
        // which ends the root map: the record contributes nothing.
        AppInfoWriter closed(layout);
        closed.app(1, {map("extended", {other(3, "odd")}), common("Found")});
        EXPECT_TRUE(read(closed).empty()) << int(layout);
    }
}

TEST(AppinfoSkip, PositionsAndFailures) {
    using appinfo::skip_map;
    appinfo::StringTable inline_keys;
    // Children: text, int32, nested map, end.
    std::string d = std::string("\x01k\0v\0", 5) + std::string("\x02n\0", 3) + le32(7) +
                    std::string("\x00m\0\x08", 4) + "\x08" + "tail";
    auto s = skip_map(d, d.size(), 0, inline_keys);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.next, d.size() - 4);

    // Cut off by the end: counts as skipped, at the end.
    s = skip_map(d, 5, 0, inline_keys);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.next, 5u);
    // At the end already: success, same position.
    s = skip_map(d, 3, 3, inline_keys);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.next, 3u);
    // A text without its NUL before the end fails.
    EXPECT_FALSE(skip_map(d, 4, 0, inline_keys).ok);
    // A key without its NUL fails.
    EXPECT_FALSE(skip_map(d, 2, 0, inline_keys).ok);

    appinfo::StringTable indexed;
    indexed.indexed = true;
    indexed.add("k");
    std::string e = "\x01" + le32(0) + std::string("v\0", 2) + "\x01" + le32(1) + "v";
    s = skip_map(e, e.size(), 0, indexed);  // index 1 is beyond the table
    EXPECT_FALSE(s.ok);
    std::string f = "\x02" + le32(0);  // the value would end past the end
    s = skip_map(f, f.size(), 0, indexed);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.next, 9u);
}

TEST(AppinfoSkip, NestingDeeperThanTheLimitFails) {
    for (unsigned char layout : {0x28, 0x29}) {
        AppInfoWriter w(layout);
        w.app(1, {nested(appinfo::kMaxDepth), common("Shallow")});
        w.app(2, {nested(appinfo::kMaxDepth + 1), common("Deep")});
        // A hundred thousand nested maps, written by hand.
        test::Record deep;
        deep.appid = 3;
        std::string open_n =
            layout == 0x28 ? std::string("\0n\0", 3) : "\0" + le32(w.key_index("n"));
        deep.data =
            (layout == 0x28 ? std::string("\0appinfo\0", 9) : "\0" + le32(w.key_index("appinfo")));
        for (int i = 0; i < 100000; ++i) *deep.data += open_n;
        w.add(deep);
        w.app(4, {map("common", {str("name", "Deep inside"), nested(appinfo::kMaxDepth + 1)})});
        EXPECT_THAT(read(w), ElementsAre(Pair(1, "Shallow|"))) << int(layout);
    }
}

TEST(AppinfoCstring, Cases) {
    std::string d("ab\0cd\0\xFFx\0ef", 11);
    struct Case {
        std::size_t end, start;
        std::optional<std::pair<std::string, std::size_t>> expected;
    };
    std::vector<Case> cases = {
        {11, 0, std::make_pair("ab", 3)},
        {11, 3, std::make_pair("cd", 6)},
        {11, 2, std::make_pair("", 3)},
        {11, 6, std::make_pair("\xEF\xBF\xBDx", 9)},
        {5, 3, std::nullopt},    // the NUL lies at the end: not seen
        {11, 9, std::nullopt},   // no NUL before the end
        {11, 11, std::nullopt},  // start at the end
        {11, 40, std::nullopt},  // start beyond it
        {99, 9, std::nullopt},   // an end past the data is the data's end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appinfo::cstring(d, c.end, c.start), c.expected) << c.start << ".." << c.end;
    }
}

TEST(AppinfoRobustness, EveryTruncationIsSafeAndYieldsOnlyRealPairs) {
    for (unsigned char layout : {0x28, 0x29}) {
        AppInfoWriter w(layout);
        w.app(1, {i32("appid", 1), common("One", "game"), map("extended", {str("a", "b")})});
        w.app(2, {map("config", {map("x", {u64("y", 2)})}), common("Two")});
        w.app(3, "Three", "dlc");
        std::string bytes = w.bytes();
        auto full = flat(read_appinfo_bytes(bytes));
        ASSERT_EQ(full.size(), 3u);
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so that AddressSanitizer sees any
            // read past its end.
            std::unique_ptr<char[]> cut(new char[n + 1]);
            std::copy_n(bytes.data(), n, cut.get());
            auto part = flat(read_appinfo_bytes(std::string_view(cut.get(), n)));
            for (const auto& [id, v] : part) {
                ASSERT_TRUE(full.contains(id)) << n;
                // In layout 0x29 a cut key-name table can lose "type" (the
                // scan then stops after the name); nothing else may change.
                if (layout == 0x29 && v.ends_with("|"))
                    EXPECT_TRUE(full[id].starts_with(v)) << n;
                else
                    EXPECT_EQ(full[id], v) << n;
            }
        }
    }
}

TEST(AppinfoRobustness, SingleByteCorruptionNeverCrashes) {
    AppInfoWriter w(0x29);
    w.app(1, {i32("appid", 1), common("One", "game"), map("extended", {str("a", "b")})});
    w.app(2, {map("config", {map("x", {u64("y", 2)})}), common("Two")});
    std::string bytes = w.bytes();
    std::size_t total = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int v : {0x00, 0x01, 0x07, 0x08, 0x7F, 0xFF}) {
            std::string b = bytes;
            b[i] = static_cast<char>(v);
            total += read_appinfo_bytes(b).size();
        }
    }
    EXPECT_GT(total, 0u);  // most corruptions leave some records readable
}

}  // namespace
}  // namespace tw
