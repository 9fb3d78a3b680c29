// The one shared record of the application and its status snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

namespace tw {

struct GameInfo {
    std::uint32_t appid = 0;
    std::string name;
    std::string icon;
    std::uint32_t playtimeForever = 0;
    bool installed = false;

    bool operator==(const GameInfo&) const = default;
};

struct GuardInfo {
    bool required = false;
    std::string type;
    std::optional<std::string> domain;
    bool lastCodeWrong = false;

    bool operator==(const GuardInfo&) const = default;
};

struct LogEntry {
    std::uint64_t time = 0;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

struct AppStatus {
    bool logged_in = false;
    std::string status = "offline";
    std::optional<std::string> personaName;
    bool idling = false;
    std::optional<GuardInfo> guard;
    std::vector<GameInfo> games;
    std::vector<std::uint32_t> selected;
    bool hasRefreshToken = false;
    std::optional<std::string> savedAccount;
    bool autoIdle = false;
    std::uint32_t heartbeatCount = 0;
    std::vector<GameInfo> idleApps;
    std::uint64_t idleStartedAt = 0;
    std::uint64_t lastHeartbeat = 0;
    bool steamRunning = false;
    std::optional<std::string> steamPath;
    std::optional<std::string> idleError;
    std::vector<std::uint32_t> favorites;
    std::vector<LogEntry> logs;
};

struct AppStateInner {
    AppStatus app_status;
    Config config;
};

// The game list as it was last encoded for a status answer, with its JSON.
struct EncodedGames {
    std::vector<GameInfo> games;
    std::string json;
    // Numbers the encoded lists from 1 on: equal revisions, equal lists.
    std::uint64_t revision = 0;
};

// The shared state: the record behind one mutex, held by a shared handle.
struct SharedState {
    std::mutex mutex;
    AppStateInner inner;
    // Reused by status_json while app_status.games still equals its list;
    // guarded by the mutex like the record.
    std::shared_ptr<const EncodedGames> encoded_games;
    // The revision given to the last list encoded.
    std::uint64_t games_revisions = 0;
    // Counts the changes of inner.config (guarded by the mutex); each save
    // carries the count of the state it writes.
    std::uint64_t config_changes = 0;
    // Counts the run-log lines ever appended (guarded by the mutex): the
    // newest log_lines - n entries of the log are those after the n-th.
    std::uint64_t log_lines = 0;
    // Writes config.json outside the mutex, in the order of the changes.
    ConfigSaver config_saver;
};
using StateHandle = std::shared_ptr<SharedState>;

// Builds the shared state from the loaded configuration (copies selected and
// favorites into the status record). A damaged configuration file is kept
// aside by the first save.
StateHandle make_state(Config config);
StateHandle make_state(LoadedConfig loaded);

// The configuration edits of the commands and the engine. Each changes the
// live configuration (and the status record where it shows it) under the
// mutex, then saves the configuration outside it; a failed save goes to the
// run log ("保存配置失败: {error}", once per distinct error).
// Removes the first favourite equal to appid, or appends appid when there is
// none; answers the new favourites list.
std::vector<std::uint32_t> toggle_favorite(SharedState& state, std::uint32_t appid);
// Replaces the selection with appids, taken as they come.
void save_selection(SharedState& state, std::vector<std::uint32_t> appids);
// Puts the configuration back to its defaults (the status record keeps
// showing the lists from before).
void reset_config(SharedState& state);

// Appends a run-log line (at most 120 kept) after mirroring it into the
// debug log. Never call with the mutex held.
void push_log(SharedState& state, std::string_view message);
void push_log(SharedState& state, std::string&& message);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_ms();

// Copies the status under the mutex and encodes it outside as compact JSON.
AppStatus snapshot(SharedState& state);
std::string encode_status(const AppStatus& status);

// The same text as encode_status(snapshot(state)), for the page's poll: the
// game list, the bulk of the answer that changes only with a library read,
// is neither copied nor encoded again while it equals the list encoded last.
//
// Given the revision of the game list that the page holds, the answer also
// ends with "gamesRevision" (the revision of the current list) and leaves
// "games" out while that is the list the page holds.
std::string status_json(SharedState& state,
                        std::optional<std::uint64_t> held_games_revision = std::nullopt);

}  // namespace tw
