// The local Steam client: where it lives and whether it runs.
#pragma once

#include <optional>
#include <string>

namespace tw {

// The Steam folder as the client stores it, trimmed; absent when none.
std::optional<std::string> steam_path();

// True when the Steam client's main process runs.
bool is_steam_running();

}  // namespace tw
