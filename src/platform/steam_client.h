// What the operating system tells about the local Steam client.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tw::platform {

struct RecordedSteamFolder {
    // The folder exactly as the client recorded it for this user, not yet
    // trimmed (it may carry NULs and white space).
    std::filesystem::path text;
    // What a relative record is relative to (Linux: the link's own folder,
    // ~/.steam); empty where records are taken as they stand (Windows).
    std::filesystem::path base;
};

// Windows: the value SteamPath of HKEY_CURRENT_USER\Software\Valve\Steam.
// Linux: the target of the link ~/.steam/steam, or that path itself when it
// is a real folder. Absent when nothing is recorded or it can't be read.
std::optional<RecordedSteamFolder> recorded_steam_folder();

// The executable name of the Steam client's main process: "steam.exe" on
// Windows, "steam" on Linux (the process's comm).
std::string_view steam_process_name();

// Walks a fresh list of the running processes and calls match with each
// process's executable name (Windows: the image file name; Linux: comm,
// passing over processes that have ended but are not reaped yet) until it
// returns true. False when no name matched or the list can't be
// read.
bool any_process_named(const std::function<bool(const std::filesystem::path& name)>& match);

}  // namespace tw::platform
