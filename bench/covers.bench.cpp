// The cover lookup of load_games beside a plain walk of the same Steam
// folder, in one run: 5,000 installed games (two library folders) and 5,000
// games known from the cover cache, every one with a cover folder; warm
// file-system cache. Rounds alternate the contenders so that load on the
// machine falls on all of them alike; the medians and their ratios are
// printed.
//
//   bench_covers [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "library.h"
#include "steam_library.h"

namespace {

namespace fs = std::filesystem;
using namespace tw::test;
using Clock = std::chrono::steady_clock;

struct Fixture {
    TempDir dir;
    SteamLibrary steam{dir / "Steam"};
    std::vector<std::uint32_t> appids;
    Fixture() {
        auto second = dir / "Library 2";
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

// Every entry of the tree, links not followed, nothing but the listing.
std::size_t plain_walk(const fs::path& root) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        n += it->path().native().size() != 0;
    return n;
}

double seconds_of(const std::function<void()>& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Fixture f;
    std::size_t sink = 0;
    // Warm the file-system cache.
    sink += plain_walk(f.steam.root());
    sink += tw::cover_paths(f.steam.root(), f.appids).size();

    std::vector<double> walk, covers, covers_one_by_one, load;
    for (int r = 0; r < rounds; ++r) {
        walk.push_back(seconds_of([&] { sink += plain_walk(f.steam.root()); }));
        covers.push_back(
            seconds_of([&] { sink += tw::cover_paths(f.steam.root(), f.appids).size(); }));
        covers_one_by_one.push_back(seconds_of([&] {
            for (auto appid : f.appids) sink += tw::cover_path(f.steam.root(), appid).size();
        }));
        load.push_back(seconds_of([&] {
            auto games = tw::load_games(f.steam.root());
            sink += games ? games->size() : 0;
        }));
    }
    const double w = median(walk);
    std::printf("%d rounds, %zu cover folders, medians:\n", rounds, f.appids.size());
    std::printf("  plain walk of the Steam folder      %8.2f ms\n", w * 1e3);
    std::printf("  cover_paths (as load_games does it) %8.2f ms  = %.2fx the walk\n",
                median(covers) * 1e3, median(covers) / w);
    std::printf("  cover_path one by one, one thread   %8.2f ms  = %.2fx the walk\n",
                median(covers_one_by_one) * 1e3, median(covers_one_by_one) / w);
    std::printf("  load_games                          %8.2f ms  = %.2fx the walk\n",
                median(load) * 1e3, median(load) / w);
    return sink == 0 ? 1 : 0;
}
