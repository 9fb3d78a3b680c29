// The local game library: the binary app-info cache and the assembly of
// the game list with covers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result.h"
#include "state.h"

namespace tw {

struct AppInfo {
    std::string name;
    std::string type;
};

// Reads appcache/appinfo.vdf below the Steam folder: AppID to (name, type)
// for every record whose "common" section has a non-empty name. Never fails
// (an unreadable or unknown file yields an empty map).
std::unordered_map<std::uint32_t, AppInfo> read_appinfo(const std::filesystem::path& steam_folder);
// The same for the file's bytes.
std::unordered_map<std::uint32_t, AppInfo> read_appinfo_bytes(std::string_view bytes);

// The value of the first quoted key in a text key/value file of the Steam
// client (a plain substring search; backslash takes the next character).
std::optional<std::string> find_value(std::string_view text, std::string_view key);

// The folders named by the "path" lines of libraryfolders.vdf, in file order.
std::vector<std::string> library_folder_lines(std::string_view text);

// The folders to scan for install manifests: the Steam folder, then each
// folder of libraryfolders.vdf once, in the order of its first line. Lines
// that lead to one folder (the same text, or another path through links,
// "." or "..") count once; a listed folder that cannot be resolved could not
// be scanned either and is left out.
std::vector<std::filesystem::path> library_folders(const std::filesystem::path& steam_folder);

// The cover image of an app in appcache/librarycache, as path text; empty
// when there is none.
std::string cover_path(const std::filesystem::path& steam_folder, std::uint32_t appid);
// The covers of many apps at once (in the order of appids), as cover_path
// chooses them; a large library is listed on several threads (at most
// max_threads, and no more than the machine has processors).
inline constexpr std::size_t kMaxCoverThreads = 4;
std::vector<std::string> cover_paths(const std::filesystem::path& steam_folder,
                                     const std::vector<std::uint32_t>& appids,
                                     std::size_t max_threads = kMaxCoverThreads);

// The game list of the Steam folder, sorted; an error text when empty. The
// cover cache and the app info are read on a thread of its own while the
// calling thread reads the install manifests; both then look up covers.
Result<std::vector<GameInfo>> load_games(const std::filesystem::path& steam_folder);

}  // namespace tw
