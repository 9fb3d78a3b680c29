// The persisted configuration, config.json in the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tw {

struct Config {
    std::optional<std::string> account_name;
    std::optional<std::string> refresh_token;
    std::vector<std::uint32_t> selected;
    std::vector<std::uint32_t> favorites;
    bool auto_idle = false;

    bool operator==(const Config&) const = default;
};

// A config.json larger than this is damaged (it is not read at all).
inline constexpr std::uintmax_t kMaxConfigFileBytes = 16u << 20;

struct LoadedConfig {
    Config config;
    // Something lay at the path but did not load (unreadable, not a regular
    // file, too large, not UTF-8, not a valid document): the default is in
    // config, and the file deserves keeping before a save replaces it.
    bool damaged = false;
};

// config.json: strict load (whole file or the default), exact pretty save.
// Loading never writes. A save's error is the system's text.
LoadedConfig load_config();
Status save_config(const Config& config);

// The same on a given file: load_config and save_config use data_dir()
// joined with "config.json". The save creates the missing folders.
LoadedConfig load_config_file(const std::filesystem::path& file);
Status save_config_file(const std::filesystem::path& file, const Config& config);

// Removes the temporary files of saves that were cut short by the end of
// their process. Call once at start-up, before the first save.
void remove_interrupted_config_saves();

// Writes config.json for the shared state. Saves are numbered by the state
// in the order of its changes and may reach this object in another order
// (the file work runs outside the state's mutex): a save whose number is not
// above every number seen before is dropped, so a later state is never
// overwritten by an earlier one. Safe to call from several threads.
class ConfigSaver {
  public:
    // file: the file to write; empty: data_dir() joined with "config.json",
    // worked out at each save.
    explicit ConfigSaver(std::filesystem::path file = {});

    // The file at the path failed to load: the first save first moves it to
    // "config.json.broken" beside it (replacing an older copy).
    void keep_damaged_file();

    // Writes config as state number `number`. Returns the run-log lines that
    // the outcome calls for: "保存配置失败: {error}" once per distinct error
    // (again after a successful save), and the line about a kept copy.
    std::vector<std::string> save(std::uint64_t number, const Config& config);

  private:
    std::filesystem::path target() const;

    std::mutex mutex_;
    const std::filesystem::path file_;
    std::uint64_t last_number_ = 0;
    bool keep_damaged_ = false;
    std::optional<std::string> reported_error_;
};

// Parsing and encoding without the file, for the loader, the saver and tests.
std::optional<Config> parse_config(std::string_view bytes);
std::string encode_config(const Config& config);

}  // namespace tw
