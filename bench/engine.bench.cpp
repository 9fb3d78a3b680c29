// The idle engine with 32 games, on Linux, with the real program as worker,
// the stand-in Steam client and the stand-in Steamworks library:
//
//   bench_engine [ROUNDS] [CPU_SECONDS]
//
// 1. StartIdle with 32 AppIDs until all 32 workers have pumped once, and
//    StopIdle until all 32 are gone (ROUNDS rounds, default 5). Beside it,
//    in the same run, the bare cost of the system: 32 trivial processes
//    started and killed through the same process calls, without the engine
//    and the worker's preparation.
// 2. CPU time of this (the application's) process while 32 games idle and
//    nothing else happens, over CPU_SECONDS (default 60), as a share of one
//    core.
//
// Targets: at most 300 ms for each of the two steps; below 0.2 % of a core.
#include "engine.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "platform/process.h"
#include "side_by_side.h"
#include "state.h"
#include "steam_library.h"
#include "steam_process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool alive(std::uint32_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Worker processes that have pumped at least once, by the stand-in
// library's record, from byte offset `from` on.
std::set<std::uint32_t> pumping_pids(const fs::path& log, std::size_t from) {
    std::set<std::uint32_t> out;
    std::string text = tw::test::read_file(log);
    if (text.size() <= from) return out;
    std::istringstream in(text.substr(from));
    std::string call, appid;
    std::uint32_t pid;
    unsigned long long us;
    while (in >> call >> appid >> pid >> us)
        if (call == "run_callbacks") out.insert(pid);
    return out;
}

double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Stats {
    std::vector<double> v;
    double median() {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double max() { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int cpu_window = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    constexpr int kGames = 32;

    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
    tw::test::SteamFixtureLock lock;
    tw::test::TempDir dir;
    tw::test::SteamLibrary steam(dir.path() / "Steam");
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < kGames; ++i) {
        ids.push_back(1000 + i);
        steam.install(1000 + i, "Game " + std::to_string(i));
    }
    const fs::path lib = tw::path_from_utf8(TW_FAKE_STEAM_API_PATH);
    fs::create_directories(steam.root() / "steamapps/common/Game");
    fs::copy_file(lib, steam.root() / "steamapps/common/Game" / lib.filename());
    tw::test::SteamFolderFixture folder(tw::path_to_utf8(steam.root()));
    tw::test::FakeSteam client;
    const fs::path calls = dir.path() / "calls.log";
    ::setenv("TW_FAKE_STEAM_LOG", calls.c_str(), 1);

    auto state = tw::make_state(tw::Config{});
    auto queue = std::make_shared<tw::CommandQueue>();
    std::optional<tw::CommandSender> tx(std::in_place, queue);
    tw::EngineOptions options;
    options.worker_exe = tw::path_from_utf8(TW_EXE_PATH);
    std::thread engine(tw::engine_loop, state, queue, options);

    // ---- start and stop -------------------------------------------------
    Stats start, stop, bare_start, bare_stop;
    for (int r = 0; r < rounds; ++r) {
        std::size_t offset = tw::test::read_file(calls).size();
        auto t0 = Clock::now();
        tx->send(tw::StartIdle{ids});
        std::set<std::uint32_t> pids;
        while ((pids = pumping_pids(calls, offset)).size() < kGames) {
            if (ms_since(t0) > 20000) {
                std::fprintf(stderr, "workers did not all pump (%zu)\n", pids.size());
                return 1;
            }
            std::this_thread::sleep_for(1ms);
        }
        start.v.push_back(ms_since(t0));

        auto t1 = Clock::now();
        tx->send(tw::StopIdle{});
        while (std::any_of(pids.begin(), pids.end(), alive)) std::this_thread::sleep_for(1ms);
        stop.v.push_back(ms_since(t1));

        // The bare system cost beside it.
        std::vector<tw::platform::Process> bare;
        auto t2 = Clock::now();
        for (int i = 0; i < kGames; ++i) {
            auto p = tw::platform::start_process(tw::path_from_utf8(TW_SLEEPER_PATH), {});
            if (p) bare.push_back(std::move(*p));
        }
        bare_start.v.push_back(ms_since(t2));
        auto t3 = Clock::now();
        for (auto& p : bare) p.terminate_and_wait();
        bare_stop.v.push_back(ms_since(t3));
    }
    std::printf("32 games, %d rounds (ms: median [min..max]); load average %s\n", rounds,
                tw::bench::load_average().c_str());
    std::printf("  StartIdle until all pump: %7.1f [%.1f..%.1f]   target <= 300\n", start.median(),
                start.min(), start.max());
    std::printf("  StopIdle until all gone:  %7.1f [%.1f..%.1f]   target <= 300\n", stop.median(),
                stop.min(), stop.max());
    std::printf("  bare spawn of 32 sleepers: %6.1f   bare kill+reap of 32: %.1f\n",
                bare_start.median(), bare_stop.median());
    std::printf("  ratio engine/bare: start %.1fx, stop %.1fx\n",
                start.median() / std::max(bare_start.median(), 0.001),
                stop.median() / std::max(bare_stop.median(), 0.001));

    // ---- CPU while idling ---------------------------------------------------
    std::size_t offset = tw::test::read_file(calls).size();
    tx->send(tw::StartIdle{ids});
    auto t0 = Clock::now();
    while (pumping_pids(calls, offset).size() < kGames && ms_since(t0) < 20000)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    const double cpu0 = cpu_seconds();
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(cpu_window));
    const double cpu = cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    const auto beats = tw::snapshot(*state).heartbeatCount;
    std::printf(
        "CPU of the application process idling 32 games for %.0f s: %.3f ms = %.4f %% "
        "of one core (target < 0.2 %%, %.1f%% of the budget); %u heartbeats\n",
        wall, cpu * 1000, 100.0 * cpu / wall, 100.0 * (100.0 * cpu / wall) / 0.2, beats);
    std::printf("load average at the end: %s\n", tw::bench::load_average().c_str());

    tx->send(tw::StopIdle{});
    tx.reset();
    engine.join();
    ::unsetenv("TW_FAKE_STEAM_LOG");
    return 0;
}
