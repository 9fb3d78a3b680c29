// Play time from the Steam client's own files, without any network: the
// most recent account of config/loginusers.vdf, and per app "Playtime"
// (minutes) and "LastPlayed" (Unix time) in that account's
// userdata/<account id>/config/localconfig.vdf.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state.h"

namespace tw {

struct Playtime {
    std::uint32_t minutes = 0;
    std::uint64_t last_played = 0;  // Unix time in seconds, 0 for never

    bool operator==(const Playtime&) const = default;
};
using PlaytimeMap = std::unordered_map<std::uint32_t, Playtime>;

// The 64-bit Steam id of the account marked "MostRecent" in loginusers.vdf;
// without such a mark, the account with the latest "Timestamp". Nothing when
// the text is broken or names no account.
std::optional<std::uint64_t> most_recent_account(std::string_view loginusers_text);

// The 32-bit account id (the folder name under userdata) of a 64-bit
// individual Steam id.
std::optional<std::uint32_t> account_id(std::uint64_t steam_id);

// Per app play time from localconfig.vdf text; empty when broken.
PlaytimeMap parse_localconfig(std::string_view text);

// The whole lookup for a Steam folder. Missing or broken files give an empty
// map (every game at 0), never an error.
PlaytimeMap read_playtime(const std::filesystem::path& steam_folder);

// Fills playtimeForever of each game from the map (0 when absent).
void apply_playtime(std::vector<GameInfo>& games, const PlaytimeMap& playtime);

// The figures last read and when, shared between the engine, which reads
// the files, and the page's command that shows them.
class PlaytimeCache {
  public:
    void store(PlaytimeMap playtime, std::uint64_t read_at_ms);
    PlaytimeMap playtime() const;
    // 0 before the first read.
    std::uint64_t read_at() const;

  private:
    mutable std::mutex mutex_;
    PlaytimeMap playtime_;
    std::uint64_t read_at_ = 0;
};

}  // namespace tw
