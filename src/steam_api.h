// The local Steam client: where it lives and whether it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/steam_client.h"

namespace tw {

// The Steam folder as the client stores it, trimmed; absent when none.
std::optional<std::string> steam_path();

// When the Steam folder belongs to a client in a sandbox (Flatpak, Snap)
// that the workers cannot reach, the run-log line that says so in plain
// words; absent for a client of the system.
std::optional<std::string> sandboxed_client_note();

// The Steam client's main processes now (normally one); empty when it does
// not run.
std::vector<platform::ProcessStamp> steam_client_processes();

// True when the Steam client's main process runs.
bool is_steam_running();

}  // namespace tw
