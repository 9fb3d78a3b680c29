// The local game library: the binary app-info cache and the assembly of
// the game list with covers.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Reads appinfo.vdf; never fails (an unreadable file yields an empty map).
std::unordered_map<std::uint32_t, AppInfo> read_appinfo(const std::filesystem::path& file);
std::unordered_map<std::uint32_t, AppInfo> read_appinfo_bytes(std::string_view bytes);

// The game list of the Steam folder, sorted; an error text when empty.
Result<std::vector<GameInfo>> load_games(const std::filesystem::path& steam_folder);

}  // namespace tw
