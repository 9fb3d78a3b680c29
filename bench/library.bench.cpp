// load_games on a large library: 5,000 installed games (in two library
// folders) and 5,000 games known only from the cover cache, every one with a
// cover; warm file-system cache. Beside it, a plain walk of the same two
// folders (every entry listed, nothing read). bench_covers splits the cost
// into its stages.
#include "library.h"

#include <benchmark/benchmark.h>

#include "fixture.h"
#include "side_by_side.h"
#include "steam_library.h"

namespace {

using namespace tw::test;

struct Fixture {
    TempDir dir;
    SteamLibrary steam{dir / "Steam"};
    std::filesystem::path second = dir / "Library 2";
    Fixture() {
        steam.library_folders({second});
        for (std::uint32_t i = 0; i < 5000; ++i) {
            std::uint32_t appid = 100000 + i * 10;
            steam.install(appid, "Installed Game " + std::to_string(i),
                          i % 2 ? second : std::filesystem::path());
            steam.cover(appid, "library_600x900.jpg");
            steam.cover(appid, "header.jpg");
        }
        for (std::uint32_t i = 0; i < 5000; ++i) {
            std::uint32_t appid = 500000 + i * 10;
            steam.cached(appid, "Cached Game " + std::to_string(i), i % 7 ? "game" : "DLC");
        }
        steam.write_appinfo();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadGames_5000_Installed_5000_Cached(benchmark::State& state) {
    auto& f = fixture();
    std::size_t games = 0;
    for (auto _ : state) {
        auto result = tw::load_games(f.steam.root());
        games = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["games"] = static_cast<double>(games);
}
BENCHMARK(BM_LoadGames_5000_Installed_5000_Cached)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PlainWalk(benchmark::State& state) {
    auto& f = fixture();
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (const auto& root : {f.steam.root(), f.second}) {
            std::error_code ec;
            for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
                 it.increment(ec))
                entries += !it->path().empty();
        }
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

TW_BENCH_MAIN({{"BM_LoadGames_5000_Installed_5000_Cached", "BM_PlainWalk"}})
