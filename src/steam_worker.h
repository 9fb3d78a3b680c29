// The idle worker that drives the Steamworks library under one AppID, and
// the search for that library inside the Steam installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace tw {

// The whole life of one worker; success only after the parent has ended.
Status run_worker(std::uint32_t appid, const std::string& steam_folder,
                  const std::string& library_path, std::uint32_t parent_pid);

// The first Steamworks library below steamapps/common of the Steam folder.
std::optional<std::filesystem::path> find_steam_api_dll(const std::filesystem::path& steam_folder);

}  // namespace tw
