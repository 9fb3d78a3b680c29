// The local Steam client: where it lives, whether it runs, and the idle
// worker that drives the Steamworks library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace tw {

// The Steam folder as the client stores it, trimmed; absent when none.
std::optional<std::string> steam_path();

// True when the Steam client's main process runs.
bool is_steam_running();

// The whole life of one worker; success only after the parent has ended.
Status run_worker(std::uint32_t appid, const std::string& steam_folder,
                  const std::string& library_path, std::uint32_t parent_pid);

// The first Steamworks library below steamapps/common of the Steam folder.
std::optional<std::filesystem::path> find_steam_api_dll(const std::filesystem::path& steam_folder);
std::optional<std::filesystem::path> walk(const std::filesystem::path& folder, unsigned depth);

}  // namespace tw
