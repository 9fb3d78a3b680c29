// Writes a Steam folder of real size for the benchmarks that run the whole
// program (bench/page_render.mjs, bench/idle_cost.mjs):
//
//   bench_steam_folder <steam-folder> <games>
//
// A third of the games installed (install manifests, half of them in a second
// library folder, <steam-folder>/../SteamLibrary), the rest known only from
// the client's caches (app info); names of 6 to 40 characters in Latin and
// CJK script; most games with a cover image in the cover cache (real PNG
// files, hard links to a few distinct images, so that a large library costs
// little disk). The account's config/loginusers.vdf and its
// userdata/<id>/config/localconfig.vdf hold an entry for every game with the
// keys the client writes (play time, last played, cloud and launch state),
// about 300 bytes a game, as large as the file of an account that owns that
// many games. Files already in the folder stay unless rewritten here
// (libraryfolders.vdf and appinfo.vdf are).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "png.h"
#include "steam_library.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

// The same library in every run.
struct Random {
    std::uint32_t seed = 12345;
    std::uint32_t operator()(std::uint32_t k) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * k) >> 32);
    }
};

const std::vector<std::string> kLatin = {
    "Dark",    "Souls",   "Legend",     "Fallen",     "Kingdom", "Space",  "Station", "Simulator",
    "Tactics", "Edition", "Remastered", "Definitive", "Online",  "Battle", "Farm",    "Story",
    "Craft",   "Heroes",  "Empire",     "Tower",      "Defense", "Racing", "World",   "Night",
    "City",    "Shadow",  "Dragon",     "Quest",      "Zero",    "Hunter", "Island",  "Galaxy",
    "Knight",  "Rogue",   "Survival",   "Chronicles"};
const std::vector<std::string> kCjk = {"三国", "志",   "仙剑", "奇侠传", "古剑",  "奇谭", "江湖",
                                       "侠客", "风云", "修仙", "模拟器", "大战",  "传说", "英雄",
                                       "无双", "战记", "物语", "重制版", "豪华版"};

std::string game_name(Random& rand) {
    const bool cjk = rand(10) < 3;
    // Targets in characters: CJK names are shorter than Latin ones.
    const std::size_t target = cjk ? 6 + rand(15) : 10 + rand(16) + rand(16);
    std::string text;
    std::size_t chars = 0;
    while (chars < target) {
        const bool cjk_word = cjk && rand(4) > 0;
        const std::string& word = cjk_word ? kCjk[rand(kCjk.size())] : kLatin[rand(kLatin.size())];
        std::string sep = text.empty() ? "" : rand(6) == 0 ? ": " : cjk ? "" : " ";
        text += sep + word;
        chars += sep.size() + (cjk_word ? word.size() / 3 : word.size());
    }
    return text;
}

// A portrait cover, 150 x 225: a gradient in one hue with a band across.
std::string cover_png(int k) {
    tw::demo::Image img(150, 225);
    const int r0 = 40 + (k * 53) % 180, g0 = 40 + (k * 97) % 180, b0 = 40 + (k * 31) % 180;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const bool band = y > 150 && y < 170;
            const int f = band ? 255 : 255 - y / 2;
            img.set(x, y,
                    static_cast<std::uint32_t>((r0 * f / 255) << 16 | (g0 * f / 255) << 8 |
                                               (b0 * f / 255)));
        }
    }
    return tw::demo::encode_png(img);
}

constexpr std::uint64_t kAccount = 76561197960265728ull + 123456789;

std::string localconfig(const std::vector<std::uint32_t>& appids, Random& rand) {
    std::string apps;
    apps.reserve(appids.size() * 320);
    for (auto appid : appids) {
        const std::string id = std::to_string(appid);
        const std::uint32_t last = 1500000000u + rand(200000000);
        apps += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n";
        apps += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::to_string(last) + "\"\n";
        apps += "\t\t\t\t\t\t\"Playtime\"\t\t\"" + std::to_string(rand(20000)) + "\"\n";
        apps += "\t\t\t\t\t\t\"Playtime2wks\"\t\t\"" + std::to_string(rand(300)) + "\"\n";
        apps += "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n";
        apps += "\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n";
        apps += "\t\t\t\t\t\t\t\"quota_bytes\"\t\t\"" + std::to_string(rand(1u << 30)) + "\"\n";
        apps += "\t\t\t\t\t\t}\n";
        apps += "\t\t\t\t\t\t\"autocloud\"\n\t\t\t\t\t\t{\n";
        apps += "\t\t\t\t\t\t\t\"lastlaunch\"\t\t\"" + std::to_string(last) + "\"\n";
        apps += "\t\t\t\t\t\t\t\"lastexit\"\t\t\"" + std::to_string(last + rand(20000)) + "\"\n";
        apps += "\t\t\t\t\t\t}\n";
        apps += "\t\t\t\t\t\t\"BadgeData\"\t\t\"0200000020000000\"\n";
        apps += "\t\t\t\t\t}\n";
    }
    return "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{"
           "\n\t\t\t\"Steam\"\n"
           "\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
           apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const long games = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (games <= 0) {
        std::fprintf(stderr, "usage: %s <steam-folder> <games>\n", argv[0]);
        return 2;
    }
    const fs::path root = tw::path_from_utf8(argv[1]);
    const fs::path second = root.parent_path() / "SteamLibrary";
    tw::test::SteamLibrary steam(root);
    steam.library_folders({second});

    // A few distinct cover images; each game's cover is a hard link to one.
    const fs::path images = root / "appcache" / "bench-covers";
    std::vector<fs::path> distinct;
    for (int k = 0; k < 16; ++k) {
        distinct.push_back(images / ("cover" + std::to_string(k) + ".png"));
        tw::test::write_file(distinct.back(), cover_png(k));
    }

    Random rand;
    std::vector<std::uint32_t> appids;
    std::uint32_t appid = 1000;
    int installed = 0, with_cover = 0;
    for (long i = 0; i < games; ++i) {
        appid += 10 * (1 + rand(60));
        appids.push_back(appid);
        const std::string name = game_name(rand);
        if (rand(3) == 0) {
            steam.install(appid, name, installed % 2 ? second : fs::path());
            ++installed;
        } else {
            steam.cached(appid, name, "game");
        }
        // The stand-in cached() leaves a few bytes named header.jpg: not an image.
        const fs::path folder = steam.cover_cache() / std::to_string(appid);
        std::error_code ec;
        fs::remove(folder / "header.jpg", ec);
        if (rand(20) >= 3) {
            fs::create_directories(folder, ec);
            fs::create_hard_link(distinct[appid % distinct.size()], folder / "library_600x900.png",
                                 ec);
            if (ec) {
                std::fprintf(stderr, "cannot write a cover in %s: %s\n", folder.string().c_str(),
                             ec.message().c_str());
                return 1;
            }
            ++with_cover;
        }
    }
    steam.write_appinfo();

    const std::string account = std::to_string(kAccount);
    tw::test::write_file(root / "config" / "loginusers.vdf",
                         "\"users\"\n{\n\t\"" + account +
                             "\"\n\t{\n\t\t\"AccountName\"\t\t\"bench\"\n\t\t\"PersonaName\"\t\t"
                             "\"bench\"\n\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"Timestamp\"\t\t"
                             "\"1700000000\"\n\t}\n}\n");
    const std::string config = localconfig(appids, rand);
    tw::test::write_file(root / "userdata" / std::to_string(kAccount - 76561197960265728ull) /
                             "config" / "localconfig.vdf",
                         config);
    std::printf(
        "%ld games (%d installed in two library folders, %d with a cover), "
        "localconfig.vdf %.1f MB, in %s\n",
        games, installed, with_cover, static_cast<double>(config.size()) / 1e6, argv[1]);
    return 0;
}
