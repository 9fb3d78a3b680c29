// read_appinfo on generated app-info files with realistic records.
//
//   bench_appinfo                      Google Benchmark runs (files in a temp folder), each
//                                      whole call beside the same file read in the same
//                                      chunks with nothing parsed, with the ratios
//   bench_appinfo --write DIR [N]      writes DIR/appinfo_29.vdf and DIR/appinfo_28.vdf,
//                                      the same N records (default 115000) in both layouts
//   bench_appinfo --time FILE [REPS]   best of REPS whole calls on FILE (warm): ms, MB/s
//
// compare_appinfo.sh uses the last two to run this reader side by side with
// other parsers on the same content.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "appinfo_writer.h"
#include "fixture.h"
#include "library.h"
#include "platform/outside_file.h"
#include "side_by_side.h"
#include "text.h"

namespace {

using namespace tw::test;
namespace fs = std::filesystem;

// Each character takes one draw from rng. 2^32 divides evenly by 16, so the digits are equally
// likely, and index 15 at most stays clear of the terminating null.
std::string hex40(std::mt19937& rng) {
    static const char* digits = "0123456789abcdef";
    std::string s(40, '0');
    for (char& c : s) c = digits[rng() % 16];
    return s;
}

// One app as the Steam client stores it: "common" with names, assets,
// languages and categories, then "extended", "config" and "depots". Only
// codes 0, 1 and 2 are used, so that every parser in the comparison can
// read the same content. About 2 KB per record on average.
Map realistic_app(std::uint32_t appid, std::mt19937& rng) {
    static const char* types[] = {"Game", "game", "DLC", "Music", "Tool", "Application", "Demo"};
    std::string id = std::to_string(appid);
    Map languages;
    static const char* langs[] = {"english",  "schinese", "german",  "french",
                                  "japanese", "russian",  "spanish", "koreana"};
    // n runs from 2 to 8, and langs holds 8 names, so i stops at 7 at the latest. A larger modulus
    // needs more names. Names are taken in order, so each record has at least english and
    // schinese.
    for (int i = 0, n = 2 + static_cast<int>(rng() % 7); i < n; ++i)
        languages.push_back(map(langs[i], {str("supported", "true"), str("full_audio", "true")}));
    Map categories;
    // Between 3 and 12 entries. The number is drawn from 0 to 59 without a check for repeats, so
    // one record can name the same category twice.
    for (int i = 0, n = 3 + static_cast<int>(rng() % 10); i < n; ++i)
        categories.push_back(str("category_" + std::to_string(rng() % 60), "1"));
    // The draws sit inside braced lists, which C++ evaluates from left to right, so a seed gives
    // the same text with every compiler. As plain function arguments their order would be
    // unspecified. Adding, removing or moving a draw changes all the random values after it, in
    // later records too.
    Kv common_section = map(
        "common",
        {str("clienticon", hex40(rng)),
         str("clienttga", hex40(rng)),
         str("icon", hex40(rng)),
         str("logo", hex40(rng)),
         str("logo_small", hex40(rng) + "_thumb"),
         map("small_capsule", {str("english", "capsule_231x87.jpg"),
                               str("schinese", "capsule_231x87_schinese.jpg")}),
         str("name", "Generated Game " + id),
         str("type", types[rng() % 7]),
         str("oslist", "windows,linux"),
         str("osarch", "64"),
         map("library_assets",
             {str("library_capsule", "en,zh"), str("library_hero", "en"), str("library_logo", "en"),
              map("logo_position", {str("pinned_position", "BottomLeft"), str("width_pct", "40"),
                                    str("height_pct", "50")})}),
         i32("store_asset_mtime", 1690000000),
         map("supported_languages", languages),
         map("category", categories),
         map("associations", {map("0", {str("type", "developer"), str("name", "Studio " + id)}),
                              map("1", {str("type", "publisher"), str("name", "Publisher")})}),
         str("primary_genre", "1"),
         i32("steam_release_date", 1500000000),
         str("review_score", "8"),
         str("review_percentage", "91"),
         i32("gameid", 0),
         map("localization",
             {map("schinese", {str("store_tagline", "一段很长的中文商店标语，用来占据一些空间。"),
                               str("header_image", "header_schinese.jpg")})})});
    Map depots;
    // Gives 2 to 9 depots numbered from appid + 1. With app ids 10 apart they never meet the next
    // app: app 10 reaches 19 at most, and the next app is 20.
    for (int i = 0, n = 2 + static_cast<int>(rng() % 8); i < n; ++i) {
        std::string depot = std::to_string(appid + 1 + i);
        depots.push_back(map(
            depot, {map("config", {str("oslist", "windows")}),
                    map("manifests",
                        {map("public", {str("gid", std::to_string(rng())), str("size", "123456789"),
                                        str("download", "98765432")})}),
                    str("maxsize", "123456789")}));
    }
    depots.push_back(map("branches", {map("public", {str("buildid", std::to_string(rng())),
                                                     str("timeupdated", "1700000000")})}));
    // "listofdlc" below names the ids of the next two records, 20 and 30 for app 10; the last
    // records of a file point past its end.
    return {i32("appid", static_cast<std::int32_t>(appid)), common_section,
            map("extended",
                {str("developer", "Studio " + id), str("publisher", "Publisher"),
                 str("homepage", "https://example.com/" + id),
                 str("listofdlc", std::to_string(appid + 10) + "," + std::to_string(appid + 20))}),
            map("config",
                {str("installdir", "Game" + id),
                 map("launch", {map("0", {str("executable", "game.exe"), str("type", "default"),
                                          map("config", {str("oslist", "windows")})})})}),
            map("depots", depots)};
}

// The generator starts from the same seed on each call and is carried from record to record. Equal
// counts therefore give equal records in both layouts, and a file of 3,500 records holds the first
// 3,500 of the file of 115,000.
AppInfoWriter make_file(unsigned char layout, std::uint32_t records) {
    AppInfoWriter w(layout);
    std::mt19937 rng(42);
    for (std::uint32_t i = 0; i < records; ++i) w.app(10 + i * 10, realistic_app(10 + i * 10, rng));
    return w;
}

// Shared by the runs: files written once into a temp folder.
struct Files {
    // Members are initialised in the order of declaration and before the constructor body, so the
    // folder and the record counts are ready when the body uses them.
    TempDir dir;
    std::string big29, big28, small29;
    std::uint32_t big_records = 115000, small_records = 3500;
    // Each file gets a folder of its own because the file runs pass a Steam folder, below which
    // the path appcache/appinfo.vdf is fixed.
    Files() {
        big29 = make_file(0x29, big_records).bytes();
        big28 = make_file(0x28, big_records).bytes();
        small29 = make_file(0x29, small_records).bytes();
        write_file(dir / "big29/appcache/appinfo.vdf", big29);
        write_file(dir / "big28/appcache/appinfo.vdf", big28);
        write_file(dir / "small29/appcache/appinfo.vdf", small29);
    }
};
// Built on the first call, so --write and --time never pay for it. The runs call this before their
// timing loop, which keeps the generation out of the figures.
Files& files() {
    static Files f;
    return f;
}

// Call it after the timing loop, since iterations() is still 0 before it. Ten iterations over
// 3,500 records in 0.5 s give 70,000 records/s. No run asks for real time, so the library divides
// by processor time.
void report(benchmark::State& state, std::size_t bytes, std::uint32_t records) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * records, benchmark::Counter::kIsRate);
}

// Parses from memory, so the gap to BM_File_200MB_0x29 is the cost of getting the bytes from the
// file. The result is a temporary that dies inside the loop, so freeing it is timed too.
void BM_Bytes_200MB_0x29(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(tw::read_appinfo_bytes(f.big29));
    report(state, f.big29.size(), f.big_records);
}

void BM_File_200MB_0x29(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(tw::read_appinfo(f.dir / "big29"));
    report(state, f.big29.size(), f.big_records);
}

void BM_File_200MB_0x28(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(tw::read_appinfo(f.dir / "big28"));
    report(state, f.big28.size(), f.big_records);
}

void BM_File_6MB_0x29(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(tw::read_appinfo(f.dir / "small29"));
    report(state, f.small29.size(), f.small_records);
}

// The reference: the same file opened and read the way read_appinfo reads
// it (4 MB chunks into one reused buffer), nothing parsed.
std::size_t read_only(const fs::path& steam_folder) {
    // The shift is done in 64 bits because 2 << 30 is 2^31, one more than a 32-bit int can hold.
    auto file = tw::platform::OutsideFile::open(steam_folder / "appcache" / "appinfo.vdf",
                                                std::uint64_t{2} << 30);
    if (!file) return 0;
    // Allocated and zeroed on each call, so this cost is part of the reference.
    std::string buffer(4 << 20, '\0');
    std::size_t total = 0;
    // total is also the next offset, so a short read just continues where it ended. With full
    // chunks, a file of 9,000,000 bytes is read at 0, 4,194,304 and 8,388,608, and a read of 0
    // bytes ends the loop.
    for (std::size_t n; (n = file->read_at(total, buffer.data(), buffer.size())) > 0;) total += n;
    return total;
}

// Reports the same bytes and records as BM_File_200MB_0x29, so the rates of the two compare
// directly.
void BM_ReadOnly_200MB_0x29(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(read_only(f.dir / "big29"));
    report(state, f.big29.size(), f.big_records);
}

void BM_ReadOnly_200MB_0x28(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(read_only(f.dir / "big28"));
    report(state, f.big28.size(), f.big_records);
}

void BM_ReadOnly_6MB_0x29(benchmark::State& state) {
    auto& f = files();
    for (auto _ : state) benchmark::DoNotOptimize(read_only(f.dir / "small29"));
    report(state, f.small29.size(), f.small_records);
}

// One iteration on a big file is long, so the minimum time is raised to collect several; the small
// file keeps the library's default.
BENCHMARK(BM_Bytes_200MB_0x29)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_File_200MB_0x29)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_File_200MB_0x28)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_File_6MB_0x29)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly_200MB_0x29)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOnly_200MB_0x28)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOnly_6MB_0x29)->Unit(benchmark::kMillisecond);

int write_mode(const char* dir, std::uint32_t records) {
    fs::path out = tw::path_from_utf8(dir);
    for (unsigned char layout : {0x29, 0x28}) {
        fs::path file = out / (layout == 0x29 ? "appinfo_29.vdf" : "appinfo_28.vdf");
        write_file(file, make_file(layout, records).bytes());
        // The size is asked of the file system, not taken from the string; file_size throws if the
        // file is not there.
        std::printf("%s %llu bytes\n", tw::path_to_utf8(file).c_str(),
                    static_cast<unsigned long long>(fs::file_size(file)));
    }
    return 0;
}

// Whole calls (open, read, parse) on a file that lies at
// <tmp>/appcache/appinfo.vdf; prints the best of reps.
int time_mode(const char* file, int reps) {
    fs::path source = tw::path_from_utf8(file);
    TempDir dir;
    std::error_code ec;
    fs::create_directories(dir / "appcache", ec);
    // A hard link avoids copying a large file but cannot cross file systems, hence the copy as
    // fallback. Each call sets ec afresh, so the test below sees only the link's outcome.
    fs::create_hard_link(source, dir / "appcache/appinfo.vdf", ec);
    if (ec) fs::copy_file(source, dir / "appcache/appinfo.vdf", ec);
    double best = 1e30;
    std::size_t apps = 0;
    for (int i = 0; i < reps; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto result = tw::read_appinfo(dir.path());
        // The clock is read while result is still alive, so freeing it is not counted here, unlike
        // in the benchmark runs.
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        apps = result.size();
        // Load on the machine and a cold file cache only add time, so the minimum comes closest to
        // the cost of the call itself.
        best = std::min(best, ms);
    }
    // Decimal megabytes: 200 MB in 400 ms prints 500 MB/s.
    double mb = static_cast<double>(fs::file_size(source)) / 1e6;
    std::printf("ms=%.1f MB/s=%.0f apps=%zu\n", best, mb / (best / 1000.0), apps);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a DIR the test fails and the arguments go on to the benchmark run. The default count
    // equals big_records, so the files match the big ones of the runs.
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return write_mode(argv[2],
                          argc >= 4 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 115000);
    if (argc >= 3 && std::strcmp(argv[1], "--time") == 0)
        return time_mode(argv[2], argc >= 4 ? std::stoi(argv[3]) : 5);
    // Each pair names a run and then its reference. These are plain strings, so the compiler does
    // not notice when a benchmark function is renamed.
    return tw::bench::side_by_side_main(argc, argv,
                                        {{"BM_File_200MB_0x29", "BM_ReadOnly_200MB_0x29"},
                                         {"BM_File_200MB_0x28", "BM_ReadOnly_200MB_0x28"},
                                         {"BM_File_6MB_0x29", "BM_ReadOnly_6MB_0x29"}});
}
