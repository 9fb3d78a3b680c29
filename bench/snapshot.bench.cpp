// The status snapshot that the page asks for every second: copy under the
// mutex, then encode as compact JSON, for a large library (10,000 games,
// some with CJK names, cover paths) and a full run log (120 lines).
//
// BM_SnapshotCopyAndEncode is the figure that counts (target: at most 2 ms).
// BM_EncodeViaJsonTree encodes the same record by first building a
// nlohmann::ordered_json tree and dumping it: the obvious alternative, kept
// here so that both are measured side by side in one run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "side_by_side.h"
#include "state.h"

namespace {

// Builds one title from the shared generator. Each draw is its own statement and is reduced with
// %, not with a library distribution, so a given seed yields the same titles with any standard
// library. Adding, removing or reordering a draw changes all later names, and with them the size
// of the encoded text.
std::string make_name(std::mt19937& rng, std::size_t i) {
    static const char* latin[] = {"The",        "Elder",      "Legend",  "of",      "Dark",
                                  "Souls",      "Space",      "Empire",  "Tactics", "Story",
                                  "Chronicles", "Hollow",     "Knight",  "Age",     "Wonders",
                                  "Simulator",  "Remastered", "Edition", "Deluxe",  "Online",
                                  "Heroes",     "Kingdom",    "Rising"};
    static const char* cjk[] = {
        "黑神话",   "悟空",       "仙剑奇侠传",         "三国志",    "太吾绘卷", "古剑奇谭", "原神",
        "鬼谷八荒", "戴森球计划", "了不起的修仙模拟器", "侠客风云传"};
    std::string name;
    if (i % 8 == 0) {  // about one in eight: a Chinese title
        int words = 1 + static_cast<int>(rng() % 2);
        for (int w = 0; w < words; ++w) name += cjk[rng() % std::size(cjk)];
        name += "：";
        name += cjk[rng() % std::size(cjk)];
    } else {
        // Two to five words, drawn with repeats allowed.
        int words = 2 + static_cast<int>(rng() % 4);
        for (int w = 0; w < words; ++w) {
            if (w) name += ' ';
            name += latin[rng() % std::size(latin)];
        }
        // The two suffixes are drawn independently, so about one Latin title in 35 carries both.
        if (rng() % 5 == 0) name += ": Game of the Year Edition";
        if (rng() % 7 == 0) name += " \"Director's Cut\"";  // needs escaping
    }
    return name;
}

// Fills a fresh state with data that depends only on the fixed seed and the index, so runs can be
// compared with each other. The lists below index into games, so games must be filled first and
// stay longer than the highest index used, 199 * 7 = 1393.
tw::StateHandle make_big_state() {
    auto state = tw::make_state(tw::Config{});
    std::mt19937 rng(42);
    auto& s = state->inner.app_status;
    for (std::size_t i = 0; i < 10000; ++i) {
        tw::GameInfo g;
        // Steps of 37 keep the ids distinct: i = 0 gives 10, i = 1 gives 47, i = 9999 gives
        // 369973.
        g.appid = static_cast<std::uint32_t>(10 + i * 37);
        g.name = make_name(rng, i);
        // Nine games in ten get a path; its backslashes each need escaping in JSON, which adds
        // work for the encoder.
        if (i % 10 != 0)
            g.icon = "C:\\Program Files (x86)\\Steam\\appcache\\librarycache\\" +
                     std::to_string(g.appid) + "\\library_600x900.jpg";
        g.installed = i % 3 == 0;
        s.games.push_back(std::move(g));
    }
    for (std::size_t i = 0; i < 200; ++i) s.selected.push_back(s.games[i * 7].appid);
    for (std::size_t i = 0; i < 50; ++i) s.favorites.push_back(s.games[i * 13].appid);
    // Same step as the selection above, so the idle games are the first 32 selected ones, here as
    // whole records instead of ids.
    for (std::size_t i = 0; i < 32; ++i) s.idleApps.push_back(s.games[i * 7]);
    for (std::size_t i = 0; i < 120; ++i)
        s.logs.push_back(
            {1700000000000ull + i * 2000, "已开始挂机 AppID " + std::to_string(s.games[i].appid)});
    s.idling = true;
    s.steamRunning = true;
    s.steamPath = "C:\\Program Files (x86)\\Steam";
    s.heartbeatCount = 1234;
    s.idleStartedAt = 1700000000000ull;
    // Agrees with the count above: 1234 heartbeats at 2000 ms are 2468000 ms after idleStartedAt.
    s.lastHeartbeat = 1700002468000ull;
    return state;
}

// Built on the first call and then shared by all benchmarks here; the static handle keeps the
// state alive behind the returned reference. Callers fetch it before their timed loop, so building
// is never measured. Changing it in one benchmark would alter what the later ones measure.
tw::SharedState& big_state() {
    static tw::StateHandle state = make_big_state();
    return *state;
}

// ordered_json keeps keys in the order given. That order has to match encode_status, because the
// two texts are compared byte for byte.
nlohmann::ordered_json game_tree(const tw::GameInfo& g) {
    return {{"appid", g.appid},
            {"name", g.name},
            {"icon", g.icon},
            {"playtimeForever", g.playtimeForever},
            {"installed", g.installed}};
}

std::string encode_via_tree(const tw::AppStatus& s) {
    using oj = nlohmann::ordered_json;
    // Both branches are wrapped in oj to give the conditional one type; an empty optional becomes
    // null.
    auto opt = [](const std::optional<std::string>& v) { return v ? oj(*v) : oj(nullptr); };
    oj games = oj::array(), idle = oj::array(), logs = oj::array();
    for (const auto& g : s.games) games.push_back(game_tree(g));
    for (const auto& g : s.idleApps) idle.push_back(game_tree(g));
    // As logs is an array, the two pairs are appended as one object.
    for (const auto& e : s.logs) logs.push_back({{"time", e.time}, {"message", e.message}});
    // The finished arrays are moved in, which spares a deep copy of 10,000 game objects. "guard"
    // is a constant null, so the texts agree only while encode_status writes null for it too.
    oj doc = {{"logged_in", s.logged_in},
              {"status", s.status},
              {"personaName", opt(s.personaName)},
              {"idling", s.idling},
              {"guard", nullptr},
              {"games", std::move(games)},
              {"selected", s.selected},
              {"hasRefreshToken", s.hasRefreshToken},
              {"savedAccount", opt(s.savedAccount)},
              {"autoIdle", s.autoIdle},
              {"heartbeatCount", s.heartbeatCount},
              {"idleApps", std::move(idle)},
              {"idleStartedAt", s.idleStartedAt},
              {"lastHeartbeat", s.lastHeartbeat},
              {"steamRunning", s.steamRunning},
              {"steamPath", opt(s.steamPath)},
              {"idleError", opt(s.idleError)},
              {"favorites", s.favorites},
              {"logs", std::move(logs)}};
    return doc.dump(-1, ' ', false, oj::error_handler_t::replace);
}

void BM_SnapshotCopyAndEncode(benchmark::State& st) {
    auto& state = big_state();
    std::size_t bytes = 0;
    for (auto _ : st) {
        // Freeing the copy and the previous text falls inside the loop too, so it is part of the
        // time.
        std::string text = tw::encode_status(tw::snapshot(state));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
    st.counters["json_bytes"] = static_cast<double>(bytes);
}
// The unit affects only the console table; the side-by-side ratios are computed from seconds.
BENCHMARK(BM_SnapshotCopyAndEncode)->Unit(benchmark::kMillisecond);

// What the page's poll costs: status_json while the library is unchanged
// (the encoded game list is reused), checked against the full encoding.
void BM_StatusJsonPoll(benchmark::State& st) {
    auto& state = big_state();
    // This comparison also runs status_json once before timing starts, so the loop does not
    // include the first encoding of the game list.
    if (tw::status_json(state) != tw::encode_status(tw::snapshot(state))) {
        // A run with an error is not recorded by the reporter, so its side-by-side line is dropped
        // as well.
        st.SkipWithError("status_json differs from the full encoding");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string text = tw::status_json(state);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_StatusJsonPoll)->Unit(benchmark::kMillisecond);

// With BM_EncodeOnly, splits the full figure into its two halves. The time includes destroying the
// copy.
void BM_CopyOnly(benchmark::State& st) {
    auto& state = big_state();
    for (auto _ : st) {
        tw::AppStatus copy = tw::snapshot(state);
        benchmark::DoNotOptimize(copy.games.data());
    }
}
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& st) {
    // Copied once, outside the loop, so only encoding is timed.
    const tw::AppStatus copy = tw::snapshot(big_state());
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string text = tw::encode_status(copy);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeViaJsonTree(benchmark::State& st) {
    const tw::AppStatus copy = tw::snapshot(big_state());
    // Same text as the streamed encoder, or the comparison means nothing.
    if (encode_via_tree(copy) != tw::encode_status(copy)) {
        st.SkipWithError("tree encoding differs from encode_status");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : st) {
        // Building the tree, dumping it and freeing it all count, since a caller would pay for all
        // three.
        std::string text = encode_via_tree(copy);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_EncodeViaJsonTree)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair is {measured, reference}, and the ratio is measured / reference: 2 ms against 10 ms
// prints 0.20x. The strings must equal the registered function names; a pair with an unknown name
// is skipped without a message.
TW_BENCH_MAIN({{"BM_EncodeOnly", "BM_EncodeViaJsonTree"},
               {"BM_StatusJsonPoll", "BM_SnapshotCopyAndEncode"}})
