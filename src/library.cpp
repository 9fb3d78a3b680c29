// The game list: installed apps from the library folders' install manifests,
// plus apps that have a cover-cache entry and whose app info marks them as
// something other than DLC, soundtrack, tool, beta or demo.
#include "library.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <unordered_set>

#include "platform/outside_file.h"
#include "text.h"
#include "unicode_lower.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoGames = "未找到游戏（Steam 库存可能为空或路径不对）";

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
std::optional<std::string> read_text(const fs::path& file) {
    constexpr std::uint64_t kLimit = 8 << 20;
    auto bytes = platform::read_outside_file(file, kLimit);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

// A file name as UTF-8 text, or nothing when it is not valid Unicode (an
// unpaired surrogate on Windows, ill-formed UTF-8 on Linux).
std::optional<std::string> valid_name(const fs::path& name) {
    const auto& native = name.native();
#ifdef _WIN32
    for (std::size_t i = 0; i < native.size(); ++i) {
        auto u = static_cast<std::uint32_t>(native[i]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= native.size()) return std::nullopt;
            auto v = static_cast<std::uint32_t>(native[i + 1]);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return path_to_utf8(name);
#else
    if (!is_valid_utf8(native)) return std::nullopt;
    return std::string(native);
#endif
}

// Calls f(entry) for each entry of a folder that can be read; a folder that
// cannot be listed yields nothing.
template <class F>
void for_each_entry(const fs::path& folder, F&& f) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        f(*it);
        if (ec) break;
    }
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path cover_cache(const fs::path& steam_folder) {
    return steam_folder / "appcache" / "librarycache";
}

constexpr std::array<std::string_view, 3> kCoverPrefixes = {"library_600x900", "header", "logo"};

bool has_image_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext = lower_full(name.substr(dot));
    return ext == ".jpg" || ext == ".png" || ext == ".jpeg";
}

struct ImageFile {
    std::string name;
    fs::path path;
};

// The image files of one folder, as candidates for a cover.
std::vector<ImageFile> image_files(const fs::path& folder, std::vector<fs::path>* subfolders) {
    std::vector<ImageFile> files;
    for_each_entry(folder, [&](const fs::directory_entry& e) {
        std::error_code ec;
        if (e.is_regular_file(ec)) {
            auto name = valid_name(e.path().filename());
            if (name && has_image_extension(*name)) files.push_back({std::move(*name), e.path()});
        } else if (subfolders && e.is_directory(ec)) {
            subfolders->push_back(e.path());
        }
    });
    return files;
}

// The best file with the prefix: several files of one prefix (header.jpg,
// header_2x.jpg) resolve to the shortest name, then the smallest in byte
// order, so that the choice does not depend on the listing order.
const ImageFile* best_with_prefix(const std::vector<ImageFile>& files, std::string_view prefix) {
    const ImageFile* best = nullptr;
    for (const auto& f : files) {
        if (!f.name.starts_with(prefix)) continue;
        if (!best || f.name.size() < best->name.size() ||
            (f.name.size() == best->name.size() && f.name < best->name))
            best = &f;
    }
    return best;
}

const ImageFile* choose_cover(const std::vector<ImageFile>& files) {
    for (auto prefix : kCoverPrefixes) {
        if (const ImageFile* f = best_with_prefix(files, prefix)) return f;
    }
    return nullptr;
}

}  // namespace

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

std::string cover_path(const fs::path& steam_folder, std::uint32_t appid) {
    fs::path folder = cover_cache(steam_folder) / std::to_string(appid);
    std::vector<fs::path> subfolders;
    std::vector<ImageFile> files = image_files(folder, &subfolders);
    if (const ImageFile* f = choose_cover(files)) return path_to_utf8(f->path);
    if (subfolders.empty()) return {};

    // Newer clients keep some covers one level down, in 40-hex-digit
    // folders. The folder's own files always win; below, the prefix order
    // still decides first, then the subfolder's name.
    std::sort(subfolders.begin(), subfolders.end());
    std::vector<std::vector<ImageFile>> below;
    below.reserve(subfolders.size());
    for (const auto& sub : subfolders) below.push_back(image_files(sub, nullptr));
    for (auto prefix : kCoverPrefixes) {
        for (const auto& sub_files : below) {
            if (const ImageFile* f = best_with_prefix(sub_files, prefix))
                return path_to_utf8(f->path);
        }
    }
    return {};
}

Result<std::vector<GameInfo>> load_games(const fs::path& steam_folder) {
    // 1. Library folders: the Steam folder first, then the "path" lines.
    std::vector<fs::path> libraries{steam_folder};
    if (auto text = read_text(steam_folder / "steamapps" / "libraryfolders.vdf")) {
        for (const auto& line : library_folder_lines(*text)) {
            fs::path folder = path_from_utf8(line);
            if (std::find(libraries.begin(), libraries.end(), folder) == libraries.end())
                libraries.push_back(std::move(folder));
        }
    }

    // 2. Installed apps from the manifests; the first accepted one wins.
    std::unordered_map<std::uint32_t, std::string> installed;
    for (const auto& library : libraries) {
        for_each_entry(library / "steamapps", [&](const fs::directory_entry& e) {
            std::string name = path_to_utf8(e.path().filename());
            if (name.size() < 12 || !name.starts_with("appmanifest_") || !name.ends_with(".acf"))
                return;
            auto text = read_text(e.path());
            if (!text) return;
            auto id_text = find_value(*text, "appid");
            std::uint32_t appid;
            if (!id_text || !parse_u32(*id_text, appid)) return;
            std::string game = find_value(*text, "name").value_or("App " + std::to_string(appid));
            if (game.empty()) return;
            installed.try_emplace(appid, std::move(game));
        });
    }

    // 3. AppIDs with an entry in the cover cache (leading zeros allowed).
    std::unordered_set<std::uint32_t> cached;
    for_each_entry(cover_cache(steam_folder), [&](const fs::directory_entry& e) {
        auto name = valid_name(e.path().filename());
        std::uint32_t appid;
        if (name && all_digits(*name) && parse_u32(*name, appid)) cached.insert(appid);
    });

    // 4. Names and types of the apps that are not installed.
    auto info = read_appinfo(steam_folder);

    // 5, 6. Candidates, in AppID order so that the result does not depend on
    // hash or listing order.
    std::vector<std::uint32_t> candidates(cached.begin(), cached.end());
    for (const auto& [appid, name] : installed) {
        if (!cached.contains(appid)) candidates.push_back(appid);
    }
    std::sort(candidates.begin(), candidates.end());

    std::vector<GameInfo> games;
    games.reserve(candidates.size());
    for (std::uint32_t appid : candidates) {
        GameInfo game;
        game.appid = appid;
        if (auto it = installed.find(appid); it != installed.end()) {
            game.name = it->second;
            game.installed = true;
        } else if (auto in = info.find(appid); in != info.end()) {
            std::string type = lower_full(in->second.type);
            if (type == "dlc" || type == "music" || type == "tool" || type == "beta" ||
                type == "demo")
                continue;
            game.name = std::move(in->second.name);
        } else {
            continue;
        }
        game.icon = cover_path(steam_folder, appid);
        games.push_back(std::move(game));
    }

    // 7. Nothing to show.
    if (games.empty()) return error(kNoGames);

    // 8. Installed first, then by the lower-cased name, byte by byte. Each
    // name is lower-cased once, not on every comparison.
    struct Key {
        bool installed;
        std::string name;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(games.size());
    for (std::size_t i = 0; i < games.size(); ++i)
        keys.push_back({games[i].installed, lower_full(games[i].name), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.installed != b.installed) return a.installed;
        return a.name < b.name;
    });
    std::vector<GameInfo> sorted;
    sorted.reserve(games.size());
    for (const auto& k : keys) sorted.push_back(std::move(games[k.index]));
    return sorted;
}

}  // namespace tw
