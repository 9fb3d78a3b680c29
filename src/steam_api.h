// The local Steam client: where it lives and whether it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/steam_client.h"

namespace tw {

// The Steam folder as the client stores it, trimmed; absent when none.
std::optional<std::string> steam_path();

// The Steam client's main processes now (normally one); empty when it does
// not run.
std::vector<platform::ProcessStamp> steam_client_processes();

// True when the Steam client's main process runs.
bool is_steam_running();

}  // namespace tw
