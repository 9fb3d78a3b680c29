// The program's own settings beside config.json: settings.json in the data
// folder. Loaded strictly (the whole file or the defaults), written
// atomically, keys that this version does not know kept as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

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
    // The games that were idling, for resume.
    std::vector<std::uint32_t> resume_appids;
    // Members of the file that this version does not know, in file order.
    nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

    bool operator==(const Settings&) const = default;
};

std::optional<Settings> parse_settings(std::string_view bytes);
std::string encode_settings(const Settings& settings);

Settings load_settings_file(const std::filesystem::path& file);
// Creates the missing folders; false when the file could not be written.
bool save_settings_file(const std::filesystem::path& file, const Settings& settings);

// settings.json in data_dir().
std::filesystem::path settings_path();
Settings load_settings();
bool save_settings(const Settings& settings);

// What the page sees and may change (keys in lower camel case; resume_appids
// and the unknown members are not part of it).
nlohmann::json settings_for_page(const Settings& settings);
// Applies the page's change, a JSON object holding any of the page keys.
// An unknown key or a value of the wrong type rejects the whole change with
// a text that names the key.
Result<Settings> apply_page_settings(const Settings& current, const nlohmann::json& change);

}  // namespace tw
