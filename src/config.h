// The persisted configuration, config.json in the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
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

// config.json: strict load (whole file or the default), exact pretty save.
Config load_config();
void save_config(const Config& config);

// The same on a given file: load_config and save_config use data_dir()
// joined with "config.json". The save creates the missing folders.
Config load_config_file(const std::filesystem::path& file);
void save_config_file(const std::filesystem::path& file, const Config& config);

// Parsing and encoding without the file, for the loader, the saver and tests.
std::optional<Config> parse_config(std::string_view bytes);
std::string encode_config(const Config& config);

}  // namespace tw
