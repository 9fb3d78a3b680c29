// The live settings, shared by the page's commands and the engine: one
// mutex, settings.json rewritten on every change. Auto-start is what the
// system's entry says (when a reader is given), and a change of the setting
// writes or removes that entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "settings.h"

namespace tw {

class SettingsStore {
  public:
    // Adds or removes the auto-start entry.
    using AutostartFn = std::function<Status(bool enabled)>;
    // Whether the system starts the program now; rewrites an entry that
    // names another copy of the program.
    using AutostartReadFn = std::function<bool()>;
    using AutostartRefreshFn = std::function<void()>;

    // Loads file (the defaults when it is missing or damaged). A damaged
    // file is moved aside to "settings.json.broken" (replacing an older
    // copy), so that the next save does not replace what the user may
    // still want from it. With autostart_enabled, start_with_system always
    // shows what it reads.
    SettingsStore(std::filesystem::path file, AutostartFn autostart,
                  AutostartReadFn autostart_enabled = {}, AutostartRefreshFn refresh = {});

    Settings get() const;

    // The run-log line about a damaged file found at start, once.
    std::optional<std::string> take_load_note();

    // The page's change (see apply_page_settings). A change of
    // start_with_system writes or removes the entry first; when that fails
    // nothing changes and the error text is returned. So too when the file
    // cannot be written: the entry goes back as it was.
    Result<Settings> apply_page_change(const nlohmann::json& change);

    // The games idling now, remembered for resume (saved when it changed).
    void set_resume_appids(const std::vector<std::uint32_t>& appids);

    // One game's goals, if it has an entry in "games".
    std::optional<GameGoal> goal(std::uint32_t appid) const;
    // Sets a game's goals (0: no such goal), keeping the minutes it has
    // idled and the members this version does not know. A game left with
    // neither goal, no idled minutes and no such members loses its entry.
    // The game's entry as it now stands, or the error text when the file
    // could not be written (then nothing changes).
    Result<GameGoal> set_goal(std::uint32_t appid, double target_hours,
                              std::uint32_t max_idle_minutes);
    // Adds minutes idled to the games that have a maximum idle time (others
    // are left alone) and saves; true when any was counted.
    bool add_idled_minutes(const std::map<std::uint32_t, double>& minutes);

    // After "清除本地设置": the defaults, and no auto-start entry. The file
    // went with the data folder and is written again at the next change.
    void reset();

    // At start: an enabled entry that names another copy of the program
    // (after a move) is written for this one; a missing or disabled entry
    // stays as it is. The setting then follows the entry.
    void refresh_autostart();

  private:
    mutable std::mutex mutex_;
    std::filesystem::path file_;
    AutostartFn autostart_;
    AutostartReadFn autostart_enabled_;
    AutostartRefreshFn autostart_refresh_;
    Settings settings_;
    std::optional<std::string> load_note_;
};

using SettingsHandle = std::shared_ptr<SettingsStore>;

}  // namespace tw
