// Writes a sample Steam folder for the demo sandbox:
//
//   tw_demo_library <steam-folder> <libsteam_api.so>
//
// A few dozen made-up games: most installed (install manifests, a game folder
// each, the given Steamworks library inside the first one), the rest only in
// the client's caches (app info plus cover folder), as Steam keeps games that
// the account owns but that are not installed. Every game but a few gets a
// generated cover image; one cached entry is a DLC, which the library leaves
// out. A made-up account (loginusers.vdf) has played most of the games: its
// localconfig.vdf gives them play time and last-played dates, so that the
// play-time column and the sort orders show something. Nothing outside
// <steam-folder> is touched.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "png.h"
#include "steam_library.h"
#include "text.h"

namespace fs = std::filesystem;
using tw::demo::Image;

namespace {

struct DemoGame {
    std::uint32_t appid;
    const char* name;
    bool installed;
    bool cover;
};

// Made-up titles; a few in Chinese, as a zh-CN library has them.
const std::vector<DemoGame> kGames = {
    {100010, "Ashen Lighthouse", true, true}, {100020, "Copper Orchard", true, true},
    {100030, "雾港旅人", true, true},         {100040, "Glass Meridian", true, true},
    {100050, "Hollow Tide", true, true},      {100060, "Ironbark Trail", true, true},
    {100070, "Juniper Station", true, false}, {100080, "Kestrel Run", true, true},
    {100090, "Lantern Keep", true, true},     {100100, "青石镇物语", true, true},
    {100110, "Moss & Marrow", true, true},    {100120, "Nightjar Express", true, true},
    {100130, "Orbit Gardeners", true, true},  {100140, "Paper Comet", true, false},
    {100150, "Quarry Kings", true, true},     {100160, "Rook's Gambit", true, true},
    {100170, "Saltwind Harbor", true, true},  {100180, "Tin Soldier Tactics", true, true},
    {100190, "Umber Valley", true, true},     {100200, "Velvet Circuit", true, true},
    {100210, "Willow Wisp", true, true},      {100220, "星海拾荒者", true, true},
    {200010, "Amber Frontier", false, true},  {200020, "Brass Lantern Co.", false, true},
    {200030, "Cinder Oath", false, true},     {200040, "Drift Atlas", false, true},
    {200050, "Ember Choir", false, true},     {200060, "Fable Forge 73", false, true},
    {200070, "Granite Hymn", false, true},    {200080, "山海行记", false, true},
    {200090, "Harbor Lights", false, true},   {200100, "Indigo Rails", false, true},
    {200110, "Jade Circuit", false, true},    {200120, "Kite Weather", false, true},
    {200130, "Lumen Drift", false, true},     {200140, "Mirth & Mortar", false, true},
};

// 5x7 glyphs for the cover initials (A-Z, 0-9), one row per byte, bit 4 left.
const std::uint8_t kFont[36][7] = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},     {14, 17, 19, 21, 25, 17, 14},
    {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},     {30, 1, 1, 14, 1, 1, 30},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},   {6, 8, 16, 30, 17, 17, 14},
    {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12},
};

int glyph_index(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    return -1;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int t, int range) {
    auto ch = [&](int shift) {
        int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<std::uint32_t>(x + (y - x) * t / range) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

std::uint32_t hsv(int hue, int sat, int val) {  // hue 0..359, sat/val 0..255
    int region = hue / 60, rem = (hue % 60) * 255 / 60;
    int p = val * (255 - sat) / 255, q = val * (255 - sat * rem / 255) / 255,
        t = val * (255 - sat * (255 - rem) / 255) / 255;
    int r, g, b;
    switch (region) {
        case 0:
            r = val, g = t, b = p;
            break;
        case 1:
            r = q, g = val, b = p;
            break;
        case 2:
            r = p, g = val, b = t;
            break;
        case 3:
            r = p, g = q, b = val;
            break;
        case 4:
            r = t, g = p, b = val;
            break;
        default:
            r = val, g = p, b = q;
            break;
    }
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// A portrait cover: a gradient in the game's own hue, a horizon of hills and
// the title's initials.
Image cover_image(const DemoGame& g) {
    Image img(150, 225);
    const int hue = static_cast<int>((g.appid / 10 * 47) % 360);
    const std::uint32_t top = hsv(hue, 150, 235), bottom = hsv((hue + 40) % 360, 200, 70);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) img.set(x, y, mix(top, bottom, y, img.height));
    }
    const std::uint32_t hill = hsv((hue + 180) % 360, 120, 60);
    for (int x = 0; x < img.width; ++x) {
        int wave = (x * 7 + static_cast<int>(g.appid)) % 60;
        int h = 150 + (wave < 30 ? wave : 60 - wave);
        for (int y = h; y < img.height; ++y) img.set(x, y, mix(hill, 0x101418, y - h, 120));
    }
    // Initials of up to two words, 6-pixel blocks, centred near the top.
    std::string initials;
    bool start = true;
    for (const char* p = g.name; *p && initials.size() < 2; ++p) {
        if (*p == ' ')
            start = true;
        else if (start && glyph_index(*p) >= 0)
            initials.push_back(*p), start = false;
        else
            start = false;
    }
    const int scale = 8, gw = 5 * scale, gap = scale;
    const int total = static_cast<int>(initials.size()) * (gw + gap) - gap;
    int x0 = (img.width - total) / 2;
    for (char c : initials) {
        const auto& glyph = kFont[glyph_index(c)];
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (!(glyph[row] & (16 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx)
                        img.set(x0 + col * scale + dx, 40 + row * scale + dy, 0xFFFFFF);
                }
            }
        }
        x0 += gw + gap;
    }
    return img;
}

bool write_bytes(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The made-up account: Steam's individual account IDs start at this 64-bit
// ID; the account's own folder under userdata/ is named by the difference.
constexpr std::uint64_t kIndividualBase = 76561197960265728ull;
constexpr std::uint32_t kDemoAccount = 1234567;

// Play time in minutes and last-played time (Unix seconds) of one game:
// fixed per AppID; every fifth game was never played; the dates fall in the
// 60 days before `now`.
struct DemoPlay {
    std::uint32_t minutes;
    std::uint64_t last_played;
};
DemoPlay demo_play(std::uint32_t appid, std::uint64_t now) {
    const std::uint32_t n = appid / 10;
    if (n % 5 == 0) return {0, 0};
    const std::uint32_t mix = n * 2654435761u;
    const std::uint32_t minutes = 5 + (mix >> 8) % 12000;
    const std::uint64_t ago = 3600 + (mix >> 4) % (60 * 86400);
    return {minutes, now > ago ? now - ago : 0};
}

bool write_account(const fs::path& root, const std::vector<DemoGame>& games) {
    const std::string users = "\"users\"\n{\n\t\"" +
                              std::to_string(kIndividualBase + kDemoAccount) +
                              "\"\n\t{\n\t\t\"AccountName\"\t\t\"demo\"\n"
                              "\t\t\"PersonaName\"\t\t\"Demo\"\n"
                              "\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n";
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    std::string apps;
    for (const auto& g : games) {
        const DemoPlay play = demo_play(g.appid, now);
        if (play.minutes == 0) continue;
        apps += "\t\t\t\t\t\"" + std::to_string(g.appid) + "\"\n\t\t\t\t\t{\n";
        apps += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::to_string(play.last_played) + "\"\n";
        apps += "\t\t\t\t\t\t\"Playtime\"\t\t\"" + std::to_string(play.minutes) + "\"\n";
        apps += "\t\t\t\t\t}\n";
    }
    const std::string local =
        "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n"
        "\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
        apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
    return write_bytes(root / "config" / "loginusers.vdf", users) &&
           write_bytes(
               root / "userdata" / std::to_string(kDemoAccount) / "config" / "localconfig.vdf",
               local);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <steam-folder> <libsteam_api.so>\n", argv[0]);
        return 2;
    }
    const fs::path root = tw::path_from_utf8(argv[1]);
    const fs::path steam_api = tw::path_from_utf8(argv[2]);

    tw::test::SteamLibrary steam(root);
    steam.library_folders({});
    bool library_placed = false;
    int installed = 0, cached = 0;
    for (const auto& g : kGames) {
        if (g.installed) {
            steam.install(g.appid, g.name);
            const fs::path game_dir =
                root / "steamapps" / "common" / ("game" + std::to_string(g.appid));
            std::error_code ec;
            fs::create_directories(game_dir, ec);
            if (!library_placed) {
                fs::copy_file(steam_api, game_dir / steam_api.filename(),
                              fs::copy_options::overwrite_existing, ec);
                if (ec) {
                    std::fprintf(stderr, "cannot copy %s: %s\n", argv[2], ec.message().c_str());
                    return 1;
                }
                library_placed = true;
            }
            ++installed;
        } else {
            steam.cached(g.appid, g.name, "game");
            ++cached;
        }
        if (g.cover) {
            const fs::path file =
                steam.cover_cache() / std::to_string(g.appid) / "library_600x900.png";
            if (!write_bytes(file, tw::demo::encode_png(cover_image(g)))) {
                std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
                return 1;
            }
        }
    }
    // Owned but not a game: left out of the list.
    steam.cached(200990, "Amber Frontier - Soundtrack", "DLC");
    steam.write_appinfo();
    if (!write_account(root, kGames)) {
        std::fprintf(stderr, "cannot write the demo account's play time\n");
        return 1;
    }
    std::printf("%d installed and %d not installed games in %s\n", installed, cached, argv[1]);
    return 0;
}
