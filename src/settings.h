// The program's own settings beside config.json: settings.json in the data
// folder. A file that is not valid JSON (or nests deeper than 64 levels)
// gives the defaults; in a valid one, a key that this version does not know,
// or whose value it does not accept, is kept as it was and written back
// unchanged (the field itself takes its default). Written atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "goals.h"
#include "language.h"
#include "result.h"
#include "schedule.h"

namespace tw {

// The order of the game list on the page.
enum class GameSort { library, playtime, last_played, name };

struct Settings {
    bool start_with_system = false;
    // Start with the window hidden in the tray ("--hidden" always does).
    bool start_hidden = false;
    // At start and when the Steam client appears, idle again what was
    // idling when the program last ended.
    bool resume = false;
    // Stop idling after this long (0: never).
    std::uint32_t stop_after_minutes = 0;
    // Stop idling a game once its play time reaches this (0: never).
    std::uint32_t stop_at_hours = 0;
    GameSort sort = GameSort::library;
    // The language of the program's texts ("system": the system's).
    LanguageChoice language = LanguageChoice::system;
    // The games that were idling, for resume.
    std::vector<std::uint32_t> resume_appids;
    // "按计划挂机": idle the saved selection in these daily windows.
    bool schedule_enabled = false;
    std::vector<ScheduleWindow> schedule_windows;
    // The goals per game ("games" in the file).
    GameGoals games;
    // Members of "games" that this version cannot read (not an AppID, a
    // value out of range), kept as they were.
    nlohmann::ordered_json games_kept = nlohmann::ordered_json::object();
    // Members of the file that this version does not know or whose value
    // it does not accept, in file order.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    bool operator==(const Settings&) const = default;
};

std::optional<Settings> parse_settings(std::string_view bytes);
std::string encode_settings(const Settings& settings);

struct LoadedSettings {
    Settings settings;
    // A file was there but could not be taken (not JSON, too deep, too
    // large, not a file): the settings are the defaults.
    bool damaged = false;
};

LoadedSettings read_settings_file(const std::filesystem::path& file);
Settings load_settings_file(const std::filesystem::path& file);
// Creates the missing folders; the system's text when the file could not
// be written.
Status save_settings_file(const std::filesystem::path& file, const Settings& settings);

// settings.json in data_dir().
std::filesystem::path settings_path();
Settings load_settings();
Status save_settings(const Settings& settings);

// What the page sees and may change (keys in lower camel case; resume_appids,
// the goals and the unknown members are not part of it).
nlohmann::json settings_for_page(const Settings& settings);
// Applies the page's change, a JSON object holding any of the page keys.
// An unknown key or a value of the wrong type rejects the whole change with
// a text that names the key (a limit in the settings dialog's words).
Result<Settings> apply_page_settings(const Settings& current, const nlohmann::json& change);

}  // namespace tw
