// The idle worker that drives the Steamworks library under one AppID, and
// the search for that library inside the Steam installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace tw {

// The whole life of one worker; success only after the parent has ended.
Status run_worker(std::uint32_t appid, const std::string& steam_folder,
                  const std::string& library_path, std::uint32_t parent_pid);

// The first Steamworks library in steamapps/common of the Steam folder,
// then of every other library folder of libraryfolders.vdf.
std::optional<std::filesystem::path> find_steam_api_dll(const std::filesystem::path& steam_folder);

// The search below one folder: the folder's own files before its
// subfolders, subfolders depth first in listing order, at most five folder
// levels below root; each real folder is listed once however many links
// lead to it.
std::optional<std::filesystem::path> find_steam_api_below(const std::filesystem::path& root);

// One search for the Steamworks library across the whole installation, as
// find_steam_api_dll runs it: steamapps/common of the Steam folder, then
// that of each further library folder (each folder once, in the order of
// libraryfolders.vdf). In each, the known places come first, then the
// search below it. A real folder is listed once in the whole search, in
// whichever library it is reached first, and again only when a shorter way
// leads to it, so that the depth rule holds in each library.
class SteamApiSearch {
  public:
    SteamApiSearch();
    ~SteamApiSearch();
    SteamApiSearch(const SteamApiSearch&) = delete;
    SteamApiSearch& operator=(const SteamApiSearch&) = delete;

    std::optional<std::filesystem::path> run(const std::filesystem::path& steam_folder);
    // The search below root alone (find_steam_api_below).
    std::optional<std::filesystem::path> below(const std::filesystem::path& root);

    // The folders listed so far, in the order they were listed.
    const std::vector<std::filesystem::path>& listed() const { return listed_; }

  private:
    struct Seen;
    std::optional<std::filesystem::path> in_common(const std::filesystem::path& common);
    std::optional<std::filesystem::path> walk(const std::filesystem::path& folder, unsigned depth);

    std::unique_ptr<Seen> seen_;
    std::vector<std::filesystem::path> listed_;
};

}  // namespace tw
