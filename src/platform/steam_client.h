// What the operating system tells about the local Steam client.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

struct RecordedSteamFolder {
    // The folder exactly as the client recorded it for this user, not yet
    // trimmed (it may carry NULs and white space).
    std::filesystem::path text;
    // What a relative record is relative to (Linux: the link's own folder,
    // ~/.steam); empty where records are taken as they stand (Windows).
    std::filesystem::path base;
    // The sandbox whose client this is ("Flatpak", "Snap"), whose processes
    // a program outside it cannot reach; empty for a client of the system.
    std::string_view sandbox;
};

// Windows: the value SteamPath of HKEY_CURRENT_USER\Software\Valve\Steam.
// Linux: the target of the link ~/.steam/steam, or that path itself when it
// is a real folder; without such a link or folder the first folder of
// ~/.local/share/Steam, the Flatpak client's
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and the Snap
// client's ~/snap/steam/common/.local/share/Steam that exists. Absent when
// nothing is recorded or it can't be read.
std::optional<RecordedSteamFolder> recorded_steam_folder();

// The executable name of the Steam client's main process: "steam.exe" on
// Windows, "steam" on Linux (the process's comm).
std::string_view steam_process_name();

// A running process: its ID and when it started (Linux: clock ticks after
// boot; Windows: its creation time; 0 when that can't be read), which tells
// it from a later process that is given the same ID.
struct ProcessStamp {
    std::uint64_t id = 0;
    std::uint64_t started = 0;
    bool operator==(const ProcessStamp&) const = default;
};

// Walks a fresh list of the running processes and gives the stamps of those
// whose executable name match accepts (Windows: the image file name; Linux:
// comm, passing over processes that have ended but are not reaped yet).
// Empty when no name matched or the list can't be read.
std::vector<ProcessStamp> processes_named(
    const std::function<bool(const std::filesystem::path& name)>& match);

// What the running client records about its session, each part absent when
// it can't be read.
// Windows: the DWORD values ActiveUser and pid of
// HKEY_CURRENT_USER\Software\Valve\Steam\ActiveProcess.
// Linux: the whole text of ~/.steam/registry.vdf (a key/value file that the
// caller reads; ActiveUser below Registry/HKCU/Software/Valve/Steam/
// ActiveProcess) and the decimal process ID in ~/.steam/steam.pid.
struct RecordedSteamSession {
    std::optional<std::uint32_t> active_user;
    std::optional<std::string> registry_text;
    std::optional<std::uint64_t> pid;
};
RecordedSteamSession recorded_steam_session();

// Whether the process that the session record names runs: Windows, a
// running steam.exe with that ID; Linux, any running process with that ID.
bool session_process_runs(std::uint64_t pid);

}  // namespace tw::platform
