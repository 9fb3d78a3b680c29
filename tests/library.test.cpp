/*
 * Builds small Steam folders on disk and checks which games and cover images the library code
 * finds in them. The Library fixture gives each test a temporary directory with a Steam folder
 * inside; a test fills it with manifests, library folders, covers and app-info records, then
 * compares the results of load_games, library_folders, cover_path or cover_paths. Tests that add
 * app-info records call write_appinfo after the last one and before load_games. The two text
 * helpers, find_value and library_folder_lines, are checked on plain strings without the fixture.
 */
#include "library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "fixture.h"
#include "steam_library.h"
#include "text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::SteamLibrary;
using test::TempDir;
using testing::ElementsAre;

// Compared with the whole error text of load_games, so a change of wording there has to be
// repeated here.
const char* const kNoGames = "未找到游戏（Steam 库存可能为空或路径不对）";

// "appid:name" per game, in result order; "error: ..." on failure.
std::vector<std::string> listing(const Result<std::vector<GameInfo>>& r) {
    // A failure becomes a list of one element, so it cannot pass for an empty result and a
    // mismatch prints the message.
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (const auto& g : *r) out.push_back(std::to_string(g.appid) + ":" + g.name);
    return out;
}

// find_value searches the text for the key with its quotes and ignores the block structure. It is
// more lenient than parse_keyvalues: a backslash is dropped and the next character kept, so \n
// becomes the letter n, and a value without a closing quote runs to the end of the text.
TEST(FindValue, Cases) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> expected;
        // Rows that leave this out look up "name"; it stands last so that they can.
        const char* key = "name";
    };
    // The quotes belong to the match: in "xname" "A" "name" "B" the first key is no hit and the
    // result is B. After the key, white space alone may come before the opening quote, so a bare A
    // in between gives no value rather than a later one.
    std::vector<Case> cases = {
        {"tabs between", "\"name\"\t\t\"Portal 2\"", "Portal 2"},
        {"first occurrence", "\"name\" \"A\"\n\"name\" \"B\"", "A"},
        {"Unicode white space", "\"name\"\xE3\x80\x80\xC2\xA0\r\n \"X\"", "X"},
        {"missing", "\"appid\" \"1\"", std::nullopt},
        {"case-sensitive", "\"Name\" \"A\"", std::nullopt},
        {"not followed by a quote", "\"name\" A \"B\"", std::nullopt},
        {"text ends after the key", "\"name\"  ", std::nullopt},
        {"matched inside a longer key", "\"xname\" \"A\" \"name\" \"B\"", "B"},
        {"doubled backslashes", "\"path\" \"D:\\\\Games\\\\Lib\"", "D:\\Games\\Lib", "path"},
        {"other key", "\"name\" \"x\"", std::nullopt, "path"},
        {"escaped quote", "\"name\" \"Say \\\"hi\\\"\"", "Say \"hi\""},
        {"other escapes are literal", "\"name\" \"a\\nb\\\\\"", "anb\\"},
        {"unterminated value", "\"name\" \"runs to the end", "runs to the end"},
        {"trailing backslash", "\"name\" \"end\\", "end"},
        {"empty value", "\"name\" \"\"", ""},
        {"non-ASCII value", "\"name\" \"\xE6\xB8\xB8\xE6\x88\x8F\"", "\xE6\xB8\xB8\xE6\x88\x8F"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_value(c.text, c.key), c.expected) << c.what;
}

// The rule works on lines and not on blocks. A path key behind another key on the same line is
// ignored, as with "label" and "apps", while the last line counts although it stands outside the
// braces. A path with no value or an empty one is dropped, and white space around a line may be
// Unicode.
TEST(LibraryFolderLines, OnlyLinesThatBeginWithThePathKey) {
    std::string text =
        "\"libraryfolders\"\r\n{\r\n"
        "\t\"0\"\r\n\t{\r\n"
        "\t\t\"path\"\t\t\"D:\\\\Games\\\\SteamLibrary\"\r\n"
        "\t\t\"label\"\t\t\"\" \"path\" \"E:\\\\Ignored\"\r\n"
        "\t\t\"apps\" { \"path\" \"F:\\\\Ignored\" }\r\n"
        "\t\t\"path\"\r\n"
        "\t\t\"path\"\t\t\"\"\r\n"
        "\t\t\"Path\"\t\t\"G:\\\\Ignored\"\r\n"
        "\xE3\x80\x80\"path\" \"/mnt/games\"\xC2\xA0\n"
        "\t}\n}\n"
        "\"path\" \"/last line without a line feed\"";
    EXPECT_THAT(library_folder_lines(text), ElementsAre("D:\\Games\\SteamLibrary", "/mnt/games",
                                                        "/last line without a line feed"));
}

class Library : public testing::Test {
  protected:
    // Must be declared before steam, whose initializer uses it; members are destroyed in reverse
    // order, so the directory also outlives steam.
    TempDir dir;
    SteamLibrary steam{dir / "Steam"};
};

// A Steam folder without games and a folder that does not exist give the same text, so a caller
// cannot tell the two apart by the error.
TEST_F(Library, NothingFoundIsTheErrorText) {
    EXPECT_THAT(listing(load_games(steam.root())), ElementsAre(std::string("error: ") + kNoGames));
    EXPECT_THAT(listing(load_games(dir / "missing")),
                ElementsAre(std::string("error: ") + kNoGames));
    EXPECT_FALSE(load_games({}).ok());  // relative to the current folder, which holds no library
}

// A manifest is chosen by its file name, with prefix and suffix matched by case, but its AppID
// comes from the text: appmanifest_1.acf holds 108 and is listed as 108. A missing name is
// replaced by "App" and the number, whereas an empty name rules the manifest out.
TEST_F(Library, ManifestRules) {
    struct Case {
        const char* file;
        std::string text;
    };
    // The AppID must fit 32 bits: 4294967296 is 2^32, one more than the largest value, and is
    // refused. A leading plus sign is accepted, a leading blank is not.
    std::vector<Case> cases = {
        {"appmanifest_100.acf", test::manifest_text(100, "Plain")},
        {"appmanifest_101.acf", "\"AppState\" { \"appid\" \"12345\" }"},           // App 12345
        {"appmanifest_102.acf", "\"appid\" \" 102\" \"name\" \"Space\""},          // passed over
        {"appmanifest_103.acf", "\"appid\" \"103\" \"name\" \"\""},                // passed over
        {"appmanifest_104.acf", "\"appid\" \"104\" \"name\" \"Bad \xFF UTF-8\""},  // passed over
        {"appmanifest_105.acf", "\"appid\" \"+105\" \"name\" \"Plus\""},
        {"appmanifest_106.acf", "\"appid\" \"4294967296\" \"name\" \"Overflow\""},
        {"appmanifest_107.acf", "\"name\" \"No appid\""},
        {"appmanifest_1.acf", "\"appid\" \"108\" \"name\" \"Id from the text\""},
        {"Appmanifest_109.acf", test::manifest_text(109, "Wrong prefix")},
        {"appmanifest_110.ACF", test::manifest_text(110, "Wrong suffix")},
        {"appmanifest_111.acf.bak", test::manifest_text(111, "Wrong suffix")},
        {"appmanifest_.acf", test::manifest_text(112, "Short but valid")},
    };
    for (const auto& c : cases) steam.manifest(c.file, c.text);
    // Its name fits the pattern, so only the kind of entry can keep it out.
    fs::create_directories(steam.root() / "steamapps" / "appmanifest_113.acf");  // a folder

    auto games = load_games(steam.root());
    ASSERT_TRUE(games.ok());
    EXPECT_THAT(listing(games), ElementsAre("12345:App 12345", "108:Id from the text", "100:Plain",
                                            "105:Plus", "112:Short but valid"));
    // No covers were written, so the icon is empty here; a missing cover does not keep a game off
    // the list.
    for (const auto& g : *games) {
        EXPECT_TRUE(g.installed);
        EXPECT_EQ(g.playtimeForever, 0u);
        EXPECT_EQ(g.icon, "");
    }
}

// The Steam folder comes first although libraryfolders.vdf does not name it, then the others in
// the order of their lines. App 1 therefore keeps the name from the Steam folder and app 2 the one
// from the second library. The printed order is by name and says nothing about the scan order.
TEST_F(Library, LibraryFoldersInOrderFirstManifestWins) {
    fs::path second = dir / "Second Library";
    fs::path third = dir / "第三";
    steam.library_folders({second, third, second, dir / "missing"});
    steam.install(1, "From Steam folder");
    steam.install(1, "From second", second);
    steam.install(2, "Two from second", second);
    steam.install(2, "Two from third", third);
    steam.install(3, "Only in third", third);
    EXPECT_THAT(listing(load_games(steam.root())),
                ElementsAre("1:From Steam folder", "3:Only in third", "2:Two from second"));

    // A library file that is not UTF-8 counts as unreadable.
    test::write_file(steam.root() / "steamapps" / "libraryfolders.vdf",
                     "\"path\" \"" + path_to_utf8(third) + "\" \xFF\n");
    // The bad byte comes after a complete path line, yet that line is lost too: the file is
    // rejected as a whole, and apps 2 and 3 disappear with their libraries.
    EXPECT_THAT(listing(load_games(steam.root())), ElementsAre("1:From Steam folder"));
}

// An app that is not installed needs both an entry in the cover cache and an app-info record whose
// type is not excluded. Types are compared without regard to letter case but otherwise exactly, so
// "BETA" is excluded while "DLC " with its trailing blank is not; an empty type is let in.
TEST_F(Library, CachedAppsNeedAppInfoThatIsNotExcluded) {
    steam.install(10, "Installed Tool");
    // Neither this name nor the excluded type has an effect on app 10, because an installed app is
    // taken from its manifest.
    steam.appinfo().app(10, "Tool name from app info", "Tool");
    struct App {
        std::uint32_t appid;
        const char* name;
        const char* type;
    };
    for (App a : std::vector<App>{{20, "DLC", "DLC"},
                                  {21, "Demo", "Demo"},
                                  {22, "Music", "music"},
                                  {23, "Beta", "BETA"},
                                  {24, "Tool", "tool"},
                                  {25, "Game", "Game"},
                                  {26, "App", "Application"},
                                  {27, "No type", ""},
                                  {28, "Video", "Video"},
                                  {29, "Dlc2", "DLC "}}) {
        // Leaves both a cover folder and an app-info record, so the type is the one thing that
        // decides about these apps.
        steam.cached(a.appid, a.name, a.type);
    }
    steam.cover(30, "header.jpg");                // no app-info record
    steam.appinfo().app(31, "No cover", "Game");  // not in the cover cache
    steam.cache_folder("0032");                   // leading zeros
    steam.appinfo().app(32, "Leading zeros", "game");
    steam.cache_folder("4294967296");  // overflow
    steam.cache_folder("33a");
    // A plus sign is refused in a cache entry's name, though a manifest's AppID may have one. The
    // record for app 34 below makes sure that the name alone keeps it out.
    steam.cache_folder("+34");
    steam.appinfo().app(34, "Plus", "game");
    test::write_file(steam.cover_cache() / "35", "a file counts too");
    steam.appinfo().app(35, "File entry", "game");
    steam.write_appinfo();

    auto games = load_games(steam.root());
    EXPECT_THAT(listing(games),
                ElementsAre("10:Installed Tool", "26:App", "29:Dlc2", "35:File entry", "25:Game",
                            "32:Leading zeros", "27:No type", "28:Video"));
    ASSERT_TRUE(games.ok());
    EXPECT_TRUE(games->front().installed);
    // Starts at 1 because the installed app is sorted to the front, and this shows that it is the
    // only one so marked.
    for (std::size_t i = 1; i < games->size(); ++i) EXPECT_FALSE((*games)[i].installed);
}

TEST_F(Library, SortsInstalledFirstThenByLowerCasedName) {
    // The name of app 4 is written as two adjacent literals because a hex escape takes as many hex
    // digits as follow: joined, \x89 would swallow the c of "clair".
    for (auto [id, name] :
         std::vector<std::pair<std::uint32_t, std::string>>{{1, "beta Game"},
                                                            {2, "Alpha"},
                                                            {3, "alpha2"},
                                                            {4,
                                                             "\xC3\x89"
                                                             "clair"},
                                                            {5, "zulu"},
                                                            {6, "\xCE\x9F\xCE\xA3 2"},
                                                            {7, "\xCE\xBF\xCF\x82 3"}}) {
        steam.cached(id, name, "game");
    }
    // Last by name among the Latin letters but listed first, since being installed outranks the
    // name.
    steam.install(9, "Zeta");
    steam.write_appinfo();
    // É lower-cases to é (C3 A9), which sorts after every ASCII letter; the
    // final sigma of "ΟΣ 2" makes it "ος 2", before "ος 3" (a non-final σ
    // would sort it after).
    EXPECT_THAT(listing(load_games(steam.root())),
                ElementsAre("9:Zeta", "2:Alpha", "3:alpha2", "1:beta Game", "5:zulu",
                            "4:\xC3\x89"
                            "clair",
                            "6:\xCE\x9F\xCE\xA3 2", "7:\xCE\xBF\xCF\x82 3"));
}

// "a/b.jpg" as a path, one component at a time (as the listing yields it).
fs::path rel(std::string_view text) {
    fs::path p;
    while (!text.empty()) {
        std::size_t slash = text.find('/');
        p /= path_from_utf8(text.substr(0, slash));
        // The test for npos is needed: npos + 1 wraps round to 0, so substr would return the same
        // text again and the loop would not end.
        text = slash == std::string_view::npos ? "" : text.substr(slash + 1);
    }
    return p;
}

// The prefix decides first, in the order library, header, logo, and a tie goes to the smaller file
// name. Files directly in the app's folder beat those in subfolders whatever their prefix:
// logo.png wins over ffff/library_600x900.jpg. Subfolders are considered together, so
// bbbb/header.jpg beats aaaa/logo.jpg, and the folder name settles only ties between equal
// prefixes.
TEST_F(Library, CoverChoice) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the app's cover folder
        std::string expected;            // relative, or "" for none
    };
    // Ties follow character codes: the dot in header.jpg sorts before the underscore in
    // header_2x.jpg, and the capital J in header.JPG before the small j. The expected name keeps
    // the spelling found on disk.
    std::vector<Case> cases = {
        {"library before header", {"header.jpg", "library_600x900.png"}, "library_600x900.png"},
        {"header before logo", {"logo.png", "header.jpeg"}, "header.jpeg"},
        {"prefix is case-sensitive", {"Header.jpg"}, ""},
        {"extension is not", {"header.JPG"}, "header.JPG"},
        {"webp never", {"logo.webp"}, ""},
        {"no dot", {"header"}, ""},
        {"last dot decides", {"header.jpg.txt", "logo.x.png"}, "logo.x.png"},
        {"several of one prefix", {"header_2x.jpg", "header.jpg", "header_b.jpg"}, "header.jpg"},
        {"subfolder when none of its own",
         {"0123456789abcdef0123456789abcdef01234567/header.jpg", "icon.png"},
         "0123456789abcdef0123456789abcdef01234567/header.jpg"},
        {"own files win", {"ffff/library_600x900.jpg", "logo.png"}, "logo.png"},
        {"prefix order across subfolders", {"aaaa/logo.jpg", "bbbb/header.jpg"}, "bbbb/header.jpg"},
        {"subfolders by name", {"bbbb/header.jpg", "aaaa/header.png"}, "aaaa/header.png"},
        {"only one level down", {"a/b/header.jpg"}, ""},
        {"nothing", {}, ""},
    };
#ifndef _WIN32
    // One file on a file system that ignores case, as Windows' usually do.
    cases.push_back({"names differing in case",
                     {"header.png", "header.jpg", "Header.jpg", "header.JPG"},
                     "header.JPG"});
#endif
    // Rows take the AppIDs from 101 upwards. The table must stay below a hundred rows, because 200
    // is used further down for a case of its own.
    std::uint32_t appid = 100;
    std::vector<std::uint32_t> appids;
    std::vector<std::string> covers;
    for (const auto& c : cases) {
        ++appid;
        // Creates the folder even for a row without files, so that "nothing" tests an empty folder
        // and not a missing one.
        steam.cache_folder(std::to_string(appid));
        for (const auto& f : c.files) steam.cover(appid, f);
        std::string expected =
            c.expected.empty()
                ? ""
                : path_to_utf8(steam.cover_cache() / std::to_string(appid) / rel(c.expected));
        EXPECT_EQ(cover_path(steam.root(), appid), expected) << c.what;
        appids.push_back(appid);
        covers.push_back(expected);
    }
    // A folder named like an image is not a candidate.
    fs::create_directories(steam.cover_cache() / "200" / "header.jpg");
    EXPECT_EQ(cover_path(steam.root(), 200), "");
    EXPECT_EQ(cover_path(steam.root(), 999), "");  // no folder at all
    // The same choices when the folders are listed together.
    appids.insert(appids.end(), {200, 999});
    covers.insert(covers.end(), {"", ""});
    // Results are matched by position, and an app without a cover keeps its place as an empty
    // string.
    EXPECT_EQ(cover_paths(steam.root(), appids), covers);
}

// A batch large enough to be listed on several threads gives each app the
// cover that cover_path chooses for it, in the order asked.
TEST_F(Library, ManyCoversAtOnceMatchOneByOne) {
    std::vector<std::uint32_t> appids;
    const char* files[] = {"header.jpg", "logo.png", "library_600x900.jpg", "icon.png"};
    for (std::uint32_t i = 0; i < 1500; ++i) {
        const std::uint32_t appid = 7000 + i * 3;
        // Every fifth app gets no folder. As 4 and 5 have no common factor, the four file names
        // are spread evenly over the remaining 1,200 apps, 300 each.
        if (i % 5 != 4) steam.cover(appid, files[i % 4]);
        appids.push_back(appid);
    }
    // Reversed so that the order asked differs from ascending AppIDs; a batch that returned its
    // covers sorted would fail.
    std::reverse(appids.begin(), appids.end());
    // A repeated AppID must get an entry of its own. App 7000 has header.jpg, so it adds one to
    // the count below.
    appids.push_back(7000);  // twice
    const auto batch = cover_paths(steam.root(), appids);
    ASSERT_EQ(batch.size(), appids.size());
    std::size_t with_cover = 0;
    for (std::size_t i = 0; i < appids.size(); ++i) {
        EXPECT_EQ(batch[i], cover_path(steam.root(), appids[i])) << appids[i];
        with_cover += !batch[i].empty();
    }
    // The comparisons above would also hold if both functions found nothing, so the number of
    // covers is checked too: 1,200 - 300 + 1 = 901.
    EXPECT_EQ(with_cover,
              901u);  // 1,200 folders with a file, 300 of them icon.png only; 7000 twice
}

TEST_F(Library, GamesCarryTheirCoverPath) {
    steam.install(730, "Counter-Strike 2");
    fs::path cs = steam.cover(730, "library_600x900.jpg");
    steam.cached(570, "Dota 2", "game");
    steam.write_appinfo();
    auto games = load_games(steam.root());
    ASSERT_TRUE(games.ok());
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ((*games)[0].icon, path_to_utf8(cs));
    EXPECT_EQ((*games)[1].icon, path_to_utf8(steam.cover_cache() / "570" / "header.jpg"));
    // Converts the icon back to a path and looks it up, so the string must name a real file and
    // not just have the expected spelling.
    EXPECT_TRUE(fs::is_regular_file(path_from_utf8((*games)[1].icon)));
}

// Every listed app gets its cover, whatever its app info says and whether
// its cover folder is known from the cover cache's listing or not.
TEST_F(Library, CoversOfAppsInEveryAppInfoState) {
    struct App {
        std::uint32_t appid;
        const char* name;
        bool installed;
        const char* type;  // nullptr: no app-info record
        bool cover;
    };
    const std::vector<App> apps = {
        {1, "Installed game", true, "game", true},
        {2, "Installed tool", true, "tool", true},
        {3, "Installed, no app info", true, nullptr, true},
        {4, "Installed, no cover", true, "game", false},
        {5, "Installed tool, no cover", true, "Tool", false},
        {6, "Cached game", false, "game", true},
        {7, "Cached DLC", false, "DLC", true},
        {8, "Cached, no app info", false, nullptr, true},
    };
    std::vector<std::string> want;
    for (const App& a : apps) {
        if (a.installed) steam.install(a.appid, a.name);
        if (a.type) steam.appinfo().app(a.appid, a.name, a.type);
        if (a.cover) steam.cover(a.appid, "header.jpg");
        // Mirrors the listing rule for this table: without a manifest, an app needs a record that
        // is not excluded. DLC is the one excluded type used here among the apps that are not
        // installed.
        if (!a.installed && (!a.type || std::string(a.type) == "DLC")) continue;
        want.push_back(
            std::to_string(a.appid) + ":" + a.name + ":" +
            (a.cover ? path_to_utf8(steam.cover_cache() / std::to_string(a.appid) / "header.jpg")
                     : ""));
    }
    steam.write_appinfo();
    auto games = load_games(steam.root());
    ASSERT_TRUE(games.ok()) << games.error();
    std::vector<std::string> got;
    for (const auto& g : *games)
        got.push_back(std::to_string(g.appid) + ":" + g.name + ":" + g.icon);
    // Sorted as text, which agrees with the table's order because the AppIDs have one digit; an
    // app 10 would sort before 2 and break the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

// Names equal once lower-cased keep AppID order within their group,
// whatever order the folders list them in.
TEST_F(Library, EqualNamesInAppIdOrder) {
    // AppIDs must be compared as numbers, since as text "12" would come before "9". Mixing SAME
    // and Same also shows that the original spelling does not break the tie: by character codes
    // SAME would come first.
    for (std::uint32_t appid : {40u, 9u, 300u, 12u})
        steam.install(appid, appid % 2 ? "Same" : "SAME");
    for (std::uint32_t appid : {77u, 5u, 61u})
        steam.cached(appid, appid == 5 ? "same" : "Same", "game");
    steam.write_appinfo();
    EXPECT_THAT(
        listing(load_games(steam.root())),
        ElementsAre("9:Same", "12:SAME", "40:SAME", "300:SAME", "5:same", "61:Same", "77:Same"));
}

// Lines of libraryfolders.vdf that lead to one folder count once, the first
// of them deciding the order; folders that cannot be resolved are left out.
TEST_F(Library, EachLibraryFolderIsScannedOnce) {
    const fs::path root = steam.root();
    const fs::path second = dir / "Second";
    fs::create_directories(root / "steamapps");
    // The folder sub has to exist so that the line second/sub/.. can be resolved to second.
    fs::create_directories(second / "sub");
    std::vector<fs::path> lines = {second,          root,  second / "sub" / "..", root / ".",
                                   dir / "missing", second};
#ifndef _WIN32
    fs::create_directory_symlink(second, dir / "link to second");
    lines.push_back(dir / "link to second");
#endif
    // Thousands of repeats in two spellings, with a new folder after them: the repeats must add
    // nothing, and the lines behind them must still be read.
    for (int i = 0; i < 10000; ++i) lines.push_back(i % 2 ? root : second / ".");
    lines.push_back(dir / "Third");
    fs::create_directories(dir / "Third");
    steam.library_folders(lines);
    // Paths are compared by spelling, without asking the file system, so the result must carry
    // these forms and not "second/." or the link. The root leads although its line comes second.
    EXPECT_EQ(library_folders(root), (std::vector<fs::path>{root, second, dir / "Third"}));

    steam.install(1, "One", second);
    steam.install(2, "Two", dir / "Third");
    EXPECT_THAT(listing(load_games(root)), ElementsAre("1:One", "2:Two"));
}

#ifndef _WIN32
// Unreadable entries among the manifests and the cover cache are passed
// over; the listing goes on.
TEST_F(Library, UnreadableEntriesAreSkipped) {
    steam.install(1, "One");
    steam.install(3, "Three");
    const fs::path apps = steam.root() / "steamapps";
    // These two links point at each other, so opening either fails. Both names fit the manifest
    // pattern, and the link to "nowhere" below fails because its target is missing.
    fs::create_symlink("appmanifest_2b.acf", apps / "appmanifest_2.acf");
    fs::create_symlink("appmanifest_2.acf", apps / "appmanifest_2b.acf");
    fs::create_symlink("nowhere", apps / "appmanifest_4.acf");
    steam.appinfo().app(5, "Five", "game");
    steam.cover(5, "logo.png");
    fs::create_symlink("6b", steam.cover_cache() / "6");
    fs::create_symlink("6", steam.cover_cache() / "6b");
    // header.jpg would outrank logo.png, but it is part of a loop of links; the choice has to fall
    // back to logo.png instead of leaving app 5 without a cover.
    fs::create_symlink("loop", steam.cover_cache() / "5" / "header.jpg");
    fs::create_symlink("header.jpg", steam.cover_cache() / "5" / "loop");
    steam.write_appinfo();
    auto games = load_games(steam.root());
    EXPECT_THAT(listing(games), ElementsAre("1:One", "3:Three", "5:Five"));
    ASSERT_TRUE(games.ok());
    EXPECT_EQ(games->back().icon, path_to_utf8(steam.cover_cache() / "5" / "logo.png"));
}

// Cover folders and cover files reached through links are followed; a
// link that leads nowhere is passed over. The path names the link.
TEST_F(Library, CoversThroughLinks) {
    const fs::path cache = steam.cover_cache();
    test::write_file(dir / "elsewhere" / "header.jpg", "x");
    test::write_file(dir / "elsewhere" / "logo.png", "x");
    test::write_file(dir / "image.jpg", "x");
    fs::create_directories(cache);
    fs::create_directory_symlink(dir / "elsewhere", cache / "10");
    // A relative target is resolved from the folder that holds the link, so 11 leads to 10 and
    // from there to elsewhere. The expected path still begins with 11.
    fs::create_directory_symlink("10", cache / "11");
    steam.cover(12, "header.jpg");
    // The linked image must beat the plain header.jpg beside it, which shows that a link to a file
    // counts as a full candidate.
    fs::create_symlink(dir / "image.jpg", cache / "12" / "library_600x900.jpg");
    steam.cover(13, "header.png");
    // A better prefix does not help a link without a target: header.png is chosen.
    fs::create_symlink("nowhere.jpg", cache / "13" / "library_600x900.jpg");
    fs::create_symlink("nowhere", cache / "14");
    const std::vector<std::uint32_t> appids = {10, 11, 12, 13, 14};
    const std::vector<std::string> expected = {
        path_to_utf8(cache / "10" / "header.jpg"),
        path_to_utf8(cache / "11" / "header.jpg"),
        path_to_utf8(cache / "12" / "library_600x900.jpg"),
        path_to_utf8(cache / "13" / "header.png"),
        "",
    };
    EXPECT_EQ(cover_paths(steam.root(), appids), expected);
    for (std::size_t i = 0; i < appids.size(); ++i)
        EXPECT_EQ(cover_path(steam.root(), appids[i]), expected[i]) << appids[i];
}

// Files of the Steam folder replaced by what would block a plain open or
// never end a plain read: passed over as unreadable, at once.
TEST_F(Library, FifosAndDevicesInPlaceOfFilesArePassedOver) {
    steam.install(1, "Good");
    steam.cached(2, "Cached", "game");
    steam.write_appinfo();
    const fs::path apps = steam.root() / "steamapps";
    // A plain open for reading would wait here for a writer that never comes, while /dev/zero
    // opens at once but has no end.
    ASSERT_EQ(::mkfifo((apps / "appmanifest_3.acf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", apps / "appmanifest_4.acf");
    test::write_file(apps / "appmanifest_5.acf", test::manifest_text(5, "Huge"));
    // Grows the file to 64 MiB and leaves the valid manifest text at its start, so a reader that
    // ignored the size could still find app 5 there.
    fs::resize_file(apps / "appmanifest_5.acf", 64 << 20);  // sparse, past the limit
    ASSERT_EQ(::mkfifo((apps / "libraryfolders.vdf").c_str(), 0600), 0);

    // The launch policy matters: a deferred task would make wait_for report deferred instead of
    // ready. A blocked read shows as a timeout after 20 seconds.
    auto read = std::async(std::launch::async, [&] { return load_games(steam.root()); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "load_games hangs";
    EXPECT_THAT(listing(read.get()), ElementsAre("1:Good", "2:Cached"));

    // The app-info cache as a FIFO and as /dev/zero: no not-installed app.
    for (const char* what : {"fifo", "zero"}) {
        SCOPED_TRACE(what);
        // The name must be free before mkfifo or create_symlink can use it. The first round
        // removes the real cache, the second the FIFO.
        fs::remove(steam.appinfo_file());
        if (std::string(what) == "fifo") {
            ASSERT_EQ(::mkfifo(steam.appinfo_file().c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", steam.appinfo_file());
        }
        auto again = std::async(std::launch::async, [&] { return load_games(steam.root()); });
        ASSERT_EQ(again.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "load_games hangs";
        // Without readable app info the cached app drops out, while the installed one stays
        // because its manifest is enough.
        EXPECT_THAT(listing(again.get()), ElementsAre("1:Good"));
    }
}
#endif

}  // namespace
}  // namespace tw
