// Play time from the Steam client's own files, without any network: per app
// "Playtime" (minutes) and "LastPlayed" (Unix time) in an account's
// userdata/<account id>/config/localconfig.vdf. The account is the running
// client's active user when that is known, else the one marked "MostRecent"
// in config/loginusers.vdf, else the first account folder (by number) that
// has the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "keyvalues.h"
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

// The account whose play time counts. An active user is taken as it is
// (even without a file yet: another account's figures would be wrong);
// the most recent account only when it has a localconfig.vdf; then the
// first of with_file, which holds the accounts that have one, in order.
std::optional<std::uint32_t> choose_playtime_account(std::optional<std::uint32_t> active_account,
                                                     std::optional<std::uint32_t> most_recent,
                                                     const std::vector<std::uint32_t>& with_file);

// localconfig.vdf is read up to this size.
inline constexpr std::uint64_t kMaxLocalconfigBytes = 256ull << 20;

enum class PlaytimeFailure { none, too_large, invalid_utf8, torn, malformed };

struct LocalconfigPlaytime {
    PlaytimeMap playtime;
    PlaytimeFailure failure = PlaytimeFailure::none;
};

// Per app play time from the UserLocalConfigStore/Software/Valve/Steam/apps
// block of localconfig.vdf, fed in pieces of any size; the other blocks are
// skipped unread. No block gives an empty map.
class LocalconfigReader {
  public:
    LocalconfigReader();
    ~LocalconfigReader();
    // False once nothing more is needed.
    bool feed(std::string_view piece);
    LocalconfigPlaytime finish();

  private:
    struct Apps;
    std::unique_ptr<Apps> apps_;
    std::unique_ptr<KvBlockScanner> scanner_;
};

// The whole text at once; figures from a broken text are dropped.
LocalconfigPlaytime parse_localconfig(std::string_view text);

// What a read of the play time gave.
struct PlaytimeRead {
    enum class Outcome {
        read,       // playtime holds the figures
        unchanged,  // the same file as last time, unchanged since
        failed,     // failure says why; the last good figures stand
        none,       // no account or no file: no play time
    };
    Outcome outcome = Outcome::none;
    PlaytimeMap playtime;
    PlaytimeFailure failure = PlaytimeFailure::none;
};

// The run-log line of a failed read.
std::string playtime_failure_message(PlaytimeFailure failure);

// Reads the play time of a Steam folder, and remembers the size and
// modification time of the file it read last: a file that still has both
// is not read again. The file is read in pieces, through a small buffer.
class PlaytimeFiles {
  public:
    PlaytimeRead read(const std::filesystem::path& steam_folder,
                      std::optional<std::uint32_t> active_account = std::nullopt);
    // Reads that one file (a localconfig.vdf).
    PlaytimeRead read_file(const std::filesystem::path& file);

  private:
    std::filesystem::path file_;
    std::uint64_t size_ = 0, modified_ = 0;
    bool known_ = false;
};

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
