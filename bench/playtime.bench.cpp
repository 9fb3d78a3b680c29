// The play-time read of a large localconfig.vdf beside a plain pass over the
// same file, in one run: a generated 50 MB file with 10,000 apps, whose apps
// block comes last (after a friends list, web storage texts full of escaped
// quotes, and other blocks), so that the whole file is passed over; warm
// file-system cache. The plain pass reads the file with read() in pieces of
// the size the reader uses and counts its lines with memchr. Rounds
// alternate the two so that load on the machine falls on both alike; the
// medians and their ratio are printed, by the wall clock and by processor
// time, with the machine's load average before and after; on a busy
// machine the fastest rounds by processor time come closer to a quiet
// one's figure, so they are printed too. Also printed:
// the peak of memory allocated during a read beside the size of the apps
// block, and the cost of a read that finds the file unchanged.
//
//   bench_playtime [rounds]
#include "playtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "fixture.h"
#include "side_by_side.h"

// Every allocation of the process is counted, so that the peak of a read
// can be told.
namespace {
std::atomic<std::size_t> g_live{0}, g_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::size_t now = g_live.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    char* base = static_cast<char*>(p) - 16;
    g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
    std::free(base);
}
}  // namespace

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

namespace fs = std::filesystem;
using tw::bench::Cost;

constexpr std::size_t kTargetBytes = 50'000'000;
constexpr std::uint32_t kApps = 10'000;
constexpr std::uint32_t kAccount = 123456;

struct Fixture {
    tw::test::TempDir dir;
    fs::path steam = dir / "Steam";
    fs::path file = steam / "userdata" / std::to_string(kAccount) / "config" / "localconfig.vdf";
    std::size_t apps_bytes = 0;

    Fixture() {
        std::string apps = "\t\t\t\t\"apps\"\n\t\t\t\t{\n";
        for (std::uint32_t i = 0; i < kApps; ++i) {
            const std::string id = std::to_string(10 + i * 10);
            apps += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n";
            apps += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::to_string(1600000000 + i) + "\"\n";
            apps += "\t\t\t\t\t\t\"Playtime2wks\"\t\t\"" + std::to_string(i % 300) + "\"\n";
            apps += "\t\t\t\t\t\t\"Playtime\"\t\t\"" + std::to_string(i * 7 % 90000) + "\"\n";
            apps +=
                "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t"
                "\"synchronized\"\n\t\t\t\t\t\t}\n";
            apps += "\t\t\t\t\t\t\"autocloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"lastlaunch\"\t\t\"" +
                    std::to_string(1600000000 + i) + "\"\n\t\t\t\t\t\t\t\"lastexit\"\t\t\"" +
                    std::to_string(1600003600 + i) + "\"\n\t\t\t\t\t\t}\n";
            apps += "\t\t\t\t\t\t\"BadgeData\"\t\t\"\"\n\t\t\t\t\t}\n";
        }
        apps += "\t\t\t\t}\n";
        apps_bytes = apps.size();

        std::string text = "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n";
        // Half of the rest: friends, many short lines.
        std::uint64_t friend_id = 1000;
        while (text.size() < (kTargetBytes - apps.size()) / 2) {
            const std::string id = std::to_string(friend_id++);
            text += "\t\t\"" + id + "\"\n\t\t{\n\t\t\t\"name\"\t\t\"friend " + id +
                    "\"\n\t\t\t\"tag\"\t\t\"\"\n\t\t\t\"NameHistory\"\n\t\t\t{\n\t\t\t\t\"0\"\t\t"
                    "\"friend " +
                    id + "\"\n\t\t\t\t\"1\"\t\t\"старое имя " + id + "\"\n\t\t\t}\n\t\t}\n";
        }
        text += "\t}\n\t\"WebStorage\"\n\t{\n";
        // The other half: long JSON texts with escaped quotes.
        std::uint32_t key = 0;
        while (text.size() < kTargetBytes - apps.size() - 4096) {
            text += "\t\t\"collection-" + std::to_string(key++) + "\"\t\t\"{";
            for (int k = 0; k < 60; ++k) {
                text += "\\\"key" + std::to_string(k) + "\\\":\\\"value " + std::to_string(k) +
                        " \\\\ {braces} ok\\\",";
            }
            text += "\\\"end\\\":1}\"\n";
        }
        text += "\t}\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n";
        text += "\t\t\t\t\"SteamDefaultDialog\"\t\t\"#app_games\"\n";
        text += apps;
        text += "\t\t\t}\n\t\t}\n\t}\n}\n";
        tw::test::write_file(file, text);
    }
};

// read() in pieces of 256 KiB, the reader's own size, and its lines counted
// with memchr.
std::size_t plain_pass(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    static std::vector<char> buffer(256u << 10);
    std::size_t lines = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        const char* p = buffer.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
    }
    ::close(fd);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    Fixture f;
    const auto size = fs::file_size(f.file);
    std::size_t sink = plain_pass(f.file);  // warms the file-system cache

    // The peak of memory during one read, beyond what was allocated before.
    std::size_t apps_read = 0;
    std::size_t extra_peak = 0;
    {
        tw::PlaytimeFiles files;
        const std::size_t before = g_live.load();
        g_peak.store(before);
        auto got = files.read(f.steam, kAccount);
        extra_peak = g_peak.load() - before;
        apps_read = got.playtime.size();
        if (got.outcome != tw::PlaytimeRead::Outcome::read || apps_read != kApps) {
            std::fprintf(stderr, "the read went wrong: %zu apps\n", apps_read);
            return 1;
        }
    }

    const std::string load_before = tw::bench::load_average();
    Cost plain, reader;
    for (int r = 0; r < rounds; ++r) {
        plain.measure([&] { sink += plain_pass(f.file); });
        reader.measure([&] {
            tw::PlaytimeFiles files;
            sink += files.read(f.steam, kAccount).playtime.size();
        });
    }

    // An unchanged file, with the active user known and with the account
    // found through loginusers.vdf and the userdata folder.
    tw::PlaytimeFiles primed;
    (void)primed.read(f.steam, kAccount);
    constexpr int kUnchanged = 2000;
    Cost unchanged, unchanged_lookup;
    for (int i = 0; i < kUnchanged; ++i) {
        unchanged.measure([&] {
            sink += primed.read(f.steam, kAccount).outcome == tw::PlaytimeRead::Outcome::unchanged;
        });
        unchanged_lookup.measure(
            [&] { sink += primed.read(f.steam).outcome == tw::PlaytimeRead::Outcome::unchanged; });
    }

    std::printf(
        "%d rounds, %.1f MB file, %u apps (block %.2f MB), load average %s before, %s after\n",
        rounds, static_cast<double>(size) / 1e6, kApps, static_cast<double>(f.apps_bytes) / 1e6,
        load_before.c_str(), tw::bench::load_average().c_str());
    std::printf("medians and their ratios to the plain pass (wall clock | processor time):\n");
    tw::bench::beside("read() + memchr line count", plain, plain);
    tw::bench::beside("play-time read (PlaytimeFiles::read)", reader, plain, "   (target <= 1.5x)");
    std::printf("fastest rounds by processor time (closer to a quiet machine's figures):\n");
    std::printf("  %-42s %8.2f ms = %.2fx the plain pass (%.2f ms)\n",
                "play-time read (PlaytimeFiles::read)", reader.cpu_fastest() * 1e3,
                reader.cpu_fastest() / plain.cpu_fastest(), plain.cpu_fastest() * 1e3);
    std::printf("  %-42s %8.4f ms   (target <= 0.1 ms)\n", "unchanged file, active user known",
                unchanged.wall_median() * 1e3);
    std::printf("  %-42s %8.4f ms\n", "unchanged file, account looked up",
                unchanged_lookup.wall_median() * 1e3);
    std::printf("peak extra memory of a read: %.2f MB = %.2fx the apps block (target <= 2x)\n",
                static_cast<double>(extra_peak) / 1e6,
                static_cast<double>(extra_peak) / static_cast<double>(f.apps_bytes));
    return sink == 0 ? 1 : 0;
}
