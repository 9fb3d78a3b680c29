// The local Steam client: where it lives and whether it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// What the Steam client records about its session, read from the client's
// own record (platform::recorded_steam_session).
struct SteamSession {
    // Whether a user is logged in: a non-zero ActiveUser whose recording
    // client process still runs. Absent where the record can't be read.
    std::optional<bool> logged_in;
    // The logged-in user's account ID (the 32-bit account number of the
    // SteamID3, as ActiveUser holds it); absent unless logged_in.
    std::optional<std::uint32_t> active_account;
};
SteamSession steam_session();

// The ActiveUser of the client's registry.vdf text (Linux); absent when the
// text is not a key/value file, the value is missing or does not fit 32 bits.
std::optional<std::uint32_t> registry_vdf_active_user(std::string_view text);

// One look at the Steam client.
struct SteamClientLook {
    // The client's main processes (normally one); empty when it does not run.
    std::vector<platform::ProcessStamp> processes;
    // Read only while it runs; where nothing can be read, the client counts
    // as ready, as a client whose state can't be told always has.
    SteamSession session;

    bool running() const { return !processes.empty(); }
    // Running and not known to be still logging in.
    bool ready() const { return running() && session.logged_in.value_or(true); }
};

// The engine's watch of the client: the real one looks at the machine's
// processes and the client's session record; tests give their own.
using SteamClientWatch = std::function<SteamClientLook()>;
SteamClientLook look_at_steam_client();

}  // namespace tw
