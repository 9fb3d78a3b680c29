// The game list: installed apps from the library folders' install manifests,
// plus apps that have a cover-cache entry and whose app info marks them as
// something other than DLC, soundtrack, tool, beta or demo.
#include "library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "messages.h"
#include "platform/folder_listing.h"
#include "platform/outside_file.h"
#include "text.h"
#include "unicode_lower.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// Length in bytes of the Unicode White_Space character at text[i], or 0.
std::size_t space_at(std::string_view t, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    std::size_t left = t.size() - i;
    if (c == 0xC2 && left >= 2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (left < 3) return 0;
    unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 &&
        ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;                                         // U+2000..200A, 2028, 2029, 202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the White_Space character that ends just before text[end], or 0.
std::size_t space_before(std::string_view t, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(t, end - len) == len) return len;
    }
    return 0;
}

std::string_view trim(std::string_view t) {
    std::size_t start = 0, end = t.size();
    while (start < end) {
        std::size_t n = space_at(t, start);
        if (n == 0) break;
        start += n;
    }
    while (end > start) {
        std::size_t n = space_before(t.substr(0, end), end);
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return t.substr(start, end - start);
}

// The whole file as text; nothing when it cannot be read or is not UTF-8.
// Manifests and libraryfolders.vdf hold a few kilobytes: a file past the
// limit, or anything but a regular file, counts as unreadable.
constexpr std::uint64_t kTextLimit = 8 << 20;

std::optional<std::string> read_text(const fs::path& file) {
    auto bytes = platform::read_outside_file(file, kTextLimit);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path cover_cache(const fs::path& steam_folder) {
    return steam_folder / "appcache" / "librarycache";
}

constexpr std::array<std::string_view, 3> kCoverPrefixes = {"library_600x900", "header", "logo"};

// ".jpg", ".png" or ".jpeg" after the last dot, in any letter case. Only
// ASCII letters lower-case to these letters, so an ASCII comparison gives
// what full lower-casing would.
bool has_image_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view ext = name.substr(dot);
    auto is = [&](std::string_view want) {
        if (ext.size() != want.size()) return false;
        for (std::size_t i = 0; i < want.size(); ++i) {
            char c = ext[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != want[i]) return false;
        }
        return true;
    };
    return is(".jpg") || is(".png") || is(".jpeg");
}

using NativeName = fs::path::string_type;
using Entries = std::vector<platform::FolderEntry>;

// The name of an app's cover folder, in the system's characters.
NativeName decimal_name(std::uint32_t appid) {
    const std::string digits = std::to_string(appid);
    return NativeName(digits.begin(), digits.end());
}

// The names (UTF-8) of the image files among a folder's entries, as
// candidates for a cover, and (when asked for) its subfolders.
std::vector<std::string> image_files(Entries entries, std::vector<NativeName>* subfolders) {
    std::vector<std::string> files;
    for (auto& e : entries) {
        if (e.kind == platform::EntryKind::file) {
            auto name = platform::file_name_text(e.name);
            if (name && has_image_extension(*name)) files.push_back(std::move(*name));
        } else if (subfolders && e.kind == platform::EntryKind::folder) {
            subfolders->push_back(std::move(e.name));
        }
    }
    return files;
}

// The best file with the prefix: several files of one prefix (header.jpg,
// header_2x.jpg) resolve to the shortest name, then the smallest in byte
// order, so that the choice does not depend on the listing order.
const std::string* best_with_prefix(const std::vector<std::string>& files,
                                    std::string_view prefix) {
    const std::string* best = nullptr;
    for (const auto& f : files) {
        if (!f.starts_with(prefix)) continue;
        if (!best || f.size() < best->size() || (f.size() == best->size() && f < *best)) best = &f;
    }
    return best;
}

const std::string* choose_cover(const std::vector<std::string>& files) {
    for (auto prefix : kCoverPrefixes) {
        if (const std::string* f = best_with_prefix(files, prefix)) return f;
    }
    return nullptr;
}

// The folder a path leads to, links, "." and ".." resolved; nothing when it
// cannot be resolved (missing, no access).
std::optional<NativeName> resolved_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return std::nullopt;
    return real.native();
}

}  // namespace

std::vector<fs::path> library_folders(const fs::path& steam_folder) {
    std::vector<fs::path> libraries{steam_folder};
    auto text = read_text(steam_folder / "steamapps" / "libraryfolders.vdf");
    if (!text) return libraries;
    std::unordered_set<NativeName> folders;
    if (auto real = resolved_folder(steam_folder)) folders.insert(std::move(*real));
    std::unordered_set<std::string> lines;
    for (auto& line : library_folder_lines(*text)) {
        if (!lines.insert(line).second) continue;
        fs::path folder = path_from_utf8(line);
        auto real = resolved_folder(folder);
        if (!real || !folders.insert(std::move(*real)).second) continue;
        libraries.push_back(std::move(folder));
    }
    return libraries;
}

std::optional<std::string> find_value(std::string_view text, std::string_view key) {
    std::string needle;
    needle.reserve(key.size() + 2);
    needle.push_back('"');
    needle.append(key);
    needle.push_back('"');
    std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + needle.size();
    while (i < text.size()) {
        std::size_t n = space_at(text, i);
        if (n == 0) break;
        i += n;
    }
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    ++i;
    std::string value;
    while (i < text.size()) {
        std::size_t stop = text.find_first_of("\\\"", i);
        if (stop == std::string_view::npos) {
            value.append(text.substr(i));
            break;
        }
        value.append(text.substr(i, stop - i));
        if (text[stop] == '"') break;
        // A backslash is dropped and the character after it taken as it is.
        if (stop + 1 < text.size()) value.push_back(text[stop + 1]);
        i = stop + 2;
    }
    return value;
}

std::vector<std::string> library_folder_lines(std::string_view text) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.starts_with("\"path\"")) {
            // An empty value would name the process's current folder: skipped.
            if (auto value = find_value(line, "path"); value && !value->empty())
                folders.push_back(std::move(*value));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return folders;
}

namespace {

// The cover cache folder kept open, with its path as text ending in a
// separator: a cover's path text is that, the cover folder's name, a
// separator and the file's name. The file's name is valid Unicode and
// joins at a separator, so the text is the one the joined path converts to.
struct CoverCache {
    platform::OpenFolder folder;
    std::string text;
    explicit CoverCache(const fs::path& steam_folder)
        : folder(cover_cache(steam_folder)), text(path_to_utf8(folder.path() / fs::path())) {}

    std::string cover_text(std::uint32_t appid, std::string_view file) const {
        constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
        char digits[10];
        char* digits_end = std::to_chars(digits, digits + sizeof digits, appid).ptr;
        std::string out;
        out.reserve(text.size() + sizeof digits + 1 + file.size());
        out.append(text)
            .append(digits, static_cast<std::size_t>(digits_end - digits))
            .append(1, kSeparator)
            .append(file);
        return out;
    }
};

// The cover of one app, from the entries of its cover folder.
std::string cover_from(const CoverCache& cache, std::uint32_t appid, Entries entries) {
    std::vector<NativeName> subfolders;
    auto files = image_files(std::move(entries), &subfolders);
    if (const std::string* f = choose_cover(files)) return cache.cover_text(appid, *f);
    if (subfolders.empty()) return {};

    // Newer clients keep some covers one level down, in 40-hex-digit
    // folders. The folder's own files always win; below, the prefix order
    // still decides first, then the subfolder's name.
    const fs::path folder = cache.folder.path() / decimal_name(appid);
    std::sort(subfolders.begin(), subfolders.end());
    std::vector<std::vector<std::string>> below;
    below.reserve(subfolders.size());
    for (const auto& sub : subfolders)
        below.push_back(
            image_files(platform::list_folder(folder / sub).value_or(Entries{}), nullptr));
    for (auto prefix : kCoverPrefixes) {
        for (std::size_t i = 0; i < below.size(); ++i) {
            if (const std::string* f = best_with_prefix(below[i], prefix))
                return path_to_utf8(folder / subfolders[i] / path_from_utf8(*f));
        }
    }
    return {};
}

}  // namespace

std::string cover_path(const fs::path& steam_folder, std::uint32_t appid) {
    const CoverCache cache(steam_folder);
    auto entries = cache.folder.list(decimal_name(appid));
    return entries ? cover_from(cache, appid, std::move(*entries)) : std::string();
}

namespace {

// The covers of a list of apps, looked up by every thread that helps: each
// takes the next batch of AppIDs and opens their folders together. The
// AppIDs may be published later than the lookup is made, by another thread;
// helpers wait for them.
class CoverLookup {
  public:
    explicit CoverLookup(const fs::path& steam_folder) : cache_(steam_folder) {}

    // The apps to look up; once only.
    void publish(std::vector<std::uint32_t> appids) {
        std::lock_guard lock(mutex_);
        appids_ = std::move(appids);
        covers_.resize(appids_.size());
        state_ = State::published;
        changed_.notify_all();
    }
    // No apps will come: helpers waiting for them return. Nothing once published.
    void abandon() {
        std::lock_guard lock(mutex_);
        if (state_ == State::waiting) state_ = State::abandoned;
        changed_.notify_all();
    }

    // Waits until the apps are published (true) or abandoned (false).
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return state_ != State::waiting; });
        return state_ == State::published;
    }

    // Looks up batches until none is left. Each cover is complete when
    // every thread that helped has returned from here.
    void help() {
        if (!wait()) return;
        constexpr std::size_t kBatch = 64;
        for (;;) {
            const std::size_t begin = next_.fetch_add(kBatch);
            if (begin >= appids_.size()) return;
            const std::size_t end = std::min(appids_.size(), begin + kBatch);
            std::vector<NativeName> names;
            names.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i) names.push_back(decimal_name(appids_[i]));
            auto lists = cache_.folder.list_each(names);
            for (std::size_t i = begin; i < end; ++i) {
                if (auto& entries = lists[i - begin])
                    covers_[i] = cover_from(cache_, appids_[i], std::move(*entries));
            }
        }
    }

    // Helps on this thread and on up to extra_threads more, and returns when
    // they have all returned.
    void help_with(std::size_t extra_threads) {
        std::vector<std::thread> helpers;
        for (std::size_t t = 0; t < extra_threads; ++t) {
            try {
                helpers.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break;  // fewer threads do the same work
            }
        }
        help();
        for (auto& t : helpers) t.join();
    }

    // The covers, in the order of the published AppIDs, once every helper
    // has returned.
    std::vector<std::string> take() { return std::move(covers_); }

    // Threads worth using on n apps, the calling one included: each cover
    // folder costs a few system calls that mostly wait on the kernel, so a
    // large library is listed on every processor, up to max_threads.
    static std::size_t threads_for(std::size_t n, std::size_t max_threads) {
        constexpr std::size_t kPerThread = 512;
        return std::min<std::size_t>({std::max<std::size_t>(1, max_threads),
                                      std::max(1u, std::thread::hardware_concurrency()),
                                      n / kPerThread + 1});
    }

  private:
    enum class State { waiting, published, abandoned };
    const CoverCache cache_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::vector<std::uint32_t> appids_;
    std::vector<std::string> covers_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace

std::vector<std::string> cover_paths(const fs::path& steam_folder,
                                     const std::vector<std::uint32_t>& appids,
                                     std::size_t max_threads) {
    CoverLookup lookup(steam_folder);
    lookup.publish(appids);
    lookup.help_with(CoverLookup::threads_for(appids.size(), max_threads) - 1);
    return lookup.take();
}

namespace {

// "appmanifest_", anything, ".acf", compared in the system's characters:
// these are ASCII, which the name's conversion to text keeps as it is.
bool is_manifest_name(const NativeName& name) {
    constexpr std::string_view kPrefix = "appmanifest_", kSuffix = ".acf";
    auto same = [&](std::size_t at, std::string_view ascii) {
        for (std::size_t i = 0; i < ascii.size(); ++i) {
            if (name[at + i] != static_cast<NativeName::value_type>(ascii[i])) return false;
        }
        return true;
    };
    return name.size() >= kPrefix.size() + kSuffix.size() && same(0, kPrefix) &&
           same(name.size() - kSuffix.size(), kSuffix);
}

// A game's name with the key it sorts by: lower-cased with full Unicode
// lower-casing, compared byte by byte.
struct SortedName {
    std::string name;
    std::string key;
    explicit SortedName(std::string n) : name(std::move(n)), key(lower_full(name)) {}
};

// AppID to manifest name of the installed apps, from the install manifests
// of the library folders in order; the first accepted one of an AppID wins.
std::unordered_map<std::uint32_t, SortedName> installed_apps(const fs::path& steam_folder) {
    std::unordered_map<std::uint32_t, SortedName> installed;
    for (const auto& library : library_folders(steam_folder)) {
        const fs::path apps = library / "steamapps";
        std::vector<NativeName> names;
        for (auto& e : platform::list_folder(apps).value_or(Entries{})) {
            if (e.kind == platform::EntryKind::file && is_manifest_name(e.name))
                names.push_back(std::move(e.name));
        }
        for (auto& text : platform::read_outside_files(apps, names, kTextLimit)) {
            if (!text || !is_valid_utf8(*text)) continue;
            auto id_text = find_value(*text, "appid");
            std::uint32_t appid;
            if (!id_text || !parse_u32(*id_text, appid) || installed.contains(appid)) continue;
            std::string game = find_value(*text, "name").value_or("App " + std::to_string(appid));
            if (!game.empty()) installed.try_emplace(appid, std::move(game));
        }
    }
    return installed;
}

// AppIDs with an entry in the cover cache (leading zeros allowed), in
// AppID order.
std::vector<std::uint32_t> cover_cache_apps(const fs::path& steam_folder) {
    std::vector<std::uint32_t> cached;
    for (const auto& e : platform::list_folder(cover_cache(steam_folder)).value_or(Entries{})) {
        auto name = platform::file_name_text(e.name);
        std::uint32_t appid;
        if (name && all_digits(*name) && parse_u32(*name, appid)) cached.push_back(appid);
    }
    std::sort(cached.begin(), cached.end());
    cached.erase(std::unique(cached.begin(), cached.end()), cached.end());
    return cached;
}

bool left_out_type(std::string_view type) {
    const std::string lower = lower_full(type);
    return lower == "dlc" || lower == "music" || lower == "tool" || lower == "beta" ||
           lower == "demo";
}

// An app of the cover cache as its app info has it. Those that are listed
// whether or not they are installed, and those that are listed only when
// installed but have no app info at all, have their cover looked up.
struct CachedApp {
    std::uint32_t appid;
    enum class Info : std::uint8_t { listed, left_out, none } info;
    std::optional<SortedName> name;  // for listed

    bool wants_cover() const { return info != Info::left_out; }
};

struct CachedApps {
    std::vector<CachedApp> apps;            // in AppID order
    std::vector<std::uint32_t> with_cover;  // those that want a cover, in the same order
};

CachedApps cached_apps(const fs::path& steam_folder) {
    const std::vector<std::uint32_t> ids = cover_cache_apps(steam_folder);
    auto info = read_appinfo(steam_folder);
    CachedApps cached;
    cached.apps.reserve(ids.size());
    cached.with_cover.reserve(ids.size());
    for (std::uint32_t appid : ids) {
        CachedApp app{appid, CachedApp::Info::none, {}};
        if (auto in = info.find(appid); in != info.end()) {
            app.info = left_out_type(in->second.type) ? CachedApp::Info::left_out
                                                      : CachedApp::Info::listed;
            if (app.info == CachedApp::Info::listed) app.name.emplace(std::move(in->second.name));
        }
        if (app.wants_cover()) cached.with_cover.push_back(appid);
        cached.apps.push_back(std::move(app));
    }
    return cached;
}

// Runs work on a thread of its own, or on the calling thread when no thread
// can be started; join() waits for its end and throws what it threw.
class Beside {
  public:
    explicit Beside(std::function<void()> work) : work_(std::move(work)) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();
        }
    }
    ~Beside() {
        if (thread_.joinable()) thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    void join() {
        if (thread_.joinable()) thread_.join();
        if (thrown_) std::rethrow_exception(thrown_);
    }

  private:
    void run() {
        try {
            work_();
        } catch (...) {
            thrown_ = std::current_exception();
        }
    }

    std::function<void()> work_;
    std::exception_ptr thrown_;
    std::thread thread_;
};

}  // namespace

Result<std::vector<GameInfo>> load_games(const fs::path& steam_folder) {
    // The cover cache and the app info on one thread, the library folders
    // and their manifests on this one: neither needs the other. The covers
    // of the cached apps are looked up from the moment their AppIDs are
    // known, by that thread and, once this one has merged and sorted the
    // list, by this one too.
    CoverLookup lookup(steam_folder);
    std::vector<CachedApp> cached_list;  // written before the lookup is published
    Beside cached([&] {
        struct Abandon {
            CoverLookup& lookup;
            ~Abandon() { lookup.abandon(); }
        } abandon{lookup};
        auto [apps, with_cover] = cached_apps(steam_folder);
        cached_list = std::move(apps);
        const std::size_t threads = CoverLookup::threads_for(with_cover.size(), kMaxCoverThreads);
        lookup.publish(std::move(with_cover));
        lookup.help_with(threads > 2 ? threads - 2 : 0);  // this thread and the caller's help
    });
    auto installed = installed_apps(steam_folder);
    // Not published only when that thread failed: join() throws what it threw.
    if (!lookup.wait()) cached.join();

    // Listed: every installed app, and each cached one whose app info does
    // not leave it out.
    constexpr std::size_t kNoCover = std::numeric_limits<std::size_t>::max();
    std::vector<GameInfo> games;
    std::vector<std::string> keys;         // games[i] sorts by keys[i]
    std::vector<std::size_t> cover_slots;  // games[i]'s cover among the lookup's, or kNoCover
    games.reserve(cached_list.size() + installed.size());
    keys.reserve(games.capacity());
    cover_slots.reserve(games.capacity());
    std::vector<std::size_t> without_cover;  // indices into games
    auto add = [&](std::uint32_t appid, SortedName&& name, bool is_installed, std::size_t slot) {
        if (slot == kNoCover) without_cover.push_back(games.size());
        games.push_back(GameInfo{appid, std::move(name.name), {}, 0, is_installed});
        keys.push_back(std::move(name.key));
        cover_slots.push_back(slot);
    };
    std::size_t next_slot = 0;
    for (auto& app : cached_list) {
        const std::size_t slot = app.wants_cover() ? next_slot++ : kNoCover;
        if (auto it = installed.find(app.appid); it != installed.end()) {
            add(app.appid, std::move(it->second), true, slot);
            installed.erase(it);
        } else if (app.info == CachedApp::Info::listed) {
            add(app.appid, std::move(*app.name), false, slot);
        }
    }
    for (auto& [appid, name] : installed) add(appid, std::move(name), true, kNoCover);

    // Nothing to show.
    if (games.empty()) return error(tr(Msg::error_no_games));

    // Installed first, then by the lower-cased name, byte by byte; apps
    // equal in both in AppID order, so that the result depends on neither
    // hash nor listing order.
    std::vector<std::uint32_t> order(games.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const GameInfo &x = games[a], &y = games[b];
        if (x.installed != y.installed) return x.installed;
        if (int c = keys[a].compare(keys[b])) return c < 0;
        return x.appid < y.appid;
    });

    // The covers the cached apps did not bring (installed apps outside the
    // cover cache or of a left-out type), then help with theirs.
    if (!without_cover.empty()) {
        std::vector<std::uint32_t> ids;
        ids.reserve(without_cover.size());
        for (std::size_t i : without_cover) ids.push_back(games[i].appid);
        auto covers = cover_paths(steam_folder, ids, 1);
        for (std::size_t k = 0; k < without_cover.size(); ++k)
            games[without_cover[k]].icon = std::move(covers[k]);
    }
    lookup.help();
    cached.join();
    auto covers = lookup.take();

    std::vector<GameInfo> sorted;
    sorted.reserve(games.size());
    for (std::uint32_t i : order) {
        sorted.push_back(std::move(games[i]));
        if (cover_slots[i] != kNoCover) sorted.back().icon = std::move(covers[cover_slots[i]]);
    }
    return sorted;
}

}  // namespace tw
