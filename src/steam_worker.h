// The idle worker that drives the Steamworks library under one AppID, and
// the search for that library inside the Steam installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tw {

// The whole life of one worker; success only after the parent has ended.
Status run_worker(std::uint32_t appid, const std::string& steam_folder,
                  const std::string& library_path, std::uint32_t parent_pid);

// The error text of a failed SteamAPI_InitFlat: "SteamAPI_Init 失败（Steam
// 客户端未运行或未登录？）: " and the library's message from its 1,024-byte
// buffer (which need not hold a NUL), cut to its first non-empty line, made
// valid UTF-8 and bounded in length; the result code described instead when
// the message is empty.
std::string init_flat_failure(int code, std::string_view buffer);

// True when a worker's error text says that the library refused to
// initialise (as opposed to a missing export or file).
bool is_init_failure(std::string_view worker_error);

// The line a worker writes to standard error once the library is
// initialised, naming the entry point used ("idle worker ready: <export>"),
// and the entry point read back from such a line (absent for any other line).
std::string worker_ready_line(std::string_view entry_point);
std::optional<std::string> worker_ready_entry(std::string_view line);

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
