// load_games and its two costliest stages (the cover lookup, the install
// manifests) beside a plain walk of the same folders (the Steam folder and
// the second library folder, every folder that load_games reads), in one run: 5,000
// installed games (two library folders) and 5,000 games known from the
// cover cache, every one with a cover folder; warm file-system cache. Rounds alternate the
// contenders so that load on the machine falls on all of them alike; the medians and their ratios
// are printed, by the wall clock (what the user waits; several threads count once) and by processor
// time (steadier on a busy machine; several threads add up), with the machine's load average before
// and after.
//
//   bench_covers [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "library.h"
#include "platform/folder_listing.h"
#include "platform/outside_file.h"
#include "side_by_side.h"
#include "steam_library.h"

namespace {

namespace fs = std::filesystem;
using namespace tw::test;
using tw::bench::Cost;

struct Fixture {
    TempDir dir;
    SteamLibrary steam{dir / "Steam"};
    fs::path second = dir / "Library 2";
    std::vector<std::uint32_t> appids;
    Fixture() {
        steam.library_folders({second});
        for (std::uint32_t i = 0; i < 5000; ++i) {
            std::uint32_t appid = 100000 + i * 10;
            steam.install(appid, "Installed Game " + std::to_string(i),
                          i % 2 ? second : fs::path());
            steam.cover(appid, "library_600x900.jpg");
            steam.cover(appid, "header.jpg");
            steam.cover(appid, "logo.png");
            appids.push_back(appid);
        }
        for (std::uint32_t i = 0; i < 5000; ++i) {
            std::uint32_t appid = 500000 + i * 10;
            steam.cached(appid, "Cached Game " + std::to_string(i), "game");
            appids.push_back(appid);
        }
        steam.write_appinfo();
    }
};

// Every entry of the trees, links not followed, nothing but the listing.
std::size_t plain_walk(const std::vector<fs::path>& roots) {
    std::size_t n = 0;
    for (const auto& root : roots) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            n += it->path().native().size() != 0;
    }
    return n;
}

// The install manifests' names in each library's steamapps folder.
struct Manifests {
    std::vector<fs::path> folders;
    std::vector<std::vector<fs::path::string_type>> names;
    explicit Manifests(const std::vector<fs::path>& libraries) {
        for (const auto& library : libraries) {
            folders.push_back(library / "steamapps");
            names.emplace_back();
            for (auto& e : tw::platform::list_folder(folders.back())
                               .value_or(std::vector<tw::platform::FolderEntry>{})) {
                if (e.name.starts_with("appmanifest_")) names.back().push_back(e.name);
            }
        }
    }
    std::size_t read_one_by_one() const {
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < folders.size(); ++k) {
            for (const auto& name : names[k]) {
                auto text = tw::platform::read_outside_file(folders[k] / name, 8 << 20);
                bytes += text ? text->size() : 0;
            }
        }
        return bytes;
    }
    std::size_t read_together() const {
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < folders.size(); ++k) {
            for (const auto& text : tw::platform::read_outside_files(folders[k], names[k], 8 << 20))
                bytes += text ? text->size() : 0;
        }
        return bytes;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Fixture f;
    // Every folder that load_games reads: the Steam folder (cover cache,
    // app info, its own manifests) and the second library folder.
    const std::vector<fs::path> libraries = {f.steam.root(), f.second};
    const Manifests manifests(libraries);
    std::size_t sink = 0;
    // Warm the file-system cache.
    sink += plain_walk(libraries);
    sink += tw::cover_paths(f.steam.root(), f.appids).size();

    const std::string load_before = tw::bench::load_average();
    Cost walk, covers, covers_one_thread, covers_one_by_one, manifests_alone, manifests_together,
        load;
    for (int r = 0; r < rounds; ++r) {
        walk.measure([&] { sink += plain_walk(libraries); });
        covers.measure([&] { sink += tw::cover_paths(f.steam.root(), f.appids).size(); });
        covers_one_thread.measure(
            [&] { sink += tw::cover_paths(f.steam.root(), f.appids, 1).size(); });
        covers_one_by_one.measure([&] {
            for (auto appid : f.appids) sink += tw::cover_path(f.steam.root(), appid).size();
        });
        manifests_alone.measure([&] { sink += manifests.read_one_by_one(); });
        manifests_together.measure([&] { sink += manifests.read_together(); });
        load.measure([&] {
            auto games = tw::load_games(f.steam.root());
            sink += games ? games->size() : 0;
        });
    }
    std::printf("%d rounds, %zu cover folders, %zu manifests, load average %s before, %s after\n",
                rounds, f.appids.size(), manifests.names[0].size() + manifests.names[1].size(),
                load_before.c_str(), tw::bench::load_average().c_str());
    std::printf("medians and their ratios to the plain walk (wall clock | processor time):\n");
    using tw::bench::beside;
    beside("plain walk of both library folders", walk, walk);
    beside("cover_paths (as load_games does it)", covers, walk);
    beside("cover_paths on one thread", covers_one_thread, walk);
    beside("cover_path one by one, one thread", covers_one_by_one, walk);
    beside("manifests read one by one", manifests_alone, walk);
    beside("manifests read together (as load_games)", manifests_together, walk);
    beside("load_games", load, walk);
    return sink == 0 ? 1 : 0;
}
