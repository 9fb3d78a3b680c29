// load_games on a large library: 5,000 installed games (in two library
// folders) and 5,000 games known only from the cover cache, every one with a
// cover; warm file-system cache.
#include "library.h"

#include <benchmark/benchmark.h>

#include "fixture.h"
#include "steam_library.h"

namespace {

using namespace tw::test;

struct Fixture {
    TempDir dir;
    SteamLibrary steam{dir / "Steam"};
    Fixture() {
        auto second = dir / "Library 2";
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

void BM_LoadGames_5000_Installed_5000_Cached(benchmark::State& state) {
    static Fixture f;
    std::size_t games = 0;
    for (auto _ : state) {
        auto result = tw::load_games(f.steam.root());
        games = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["games"] = static_cast<double>(games);
}
BENCHMARK(BM_LoadGames_5000_Installed_5000_Cached)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
