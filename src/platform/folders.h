// Per-user folders, the temporary folder and small file writes whose system
// error text the caller needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tw::platform {

// The user's roaming application-data folder (Windows: FOLDERID_RoamingAppData;
// Linux: $XDG_DATA_HOME when set and absolute, else ~/.local/share). Absent
// when it can't be obtained.
std::optional<std::filesystem::path> user_data_folder();

// The user's profile (home) folder (Windows: FOLDERID_Profile; Linux: $HOME
// when absolute, else the password database's home). Absent when unknown.
std::optional<std::filesystem::path> home_folder();

// The folder "name" inside a base that only this user can write, created if
// missing. Windows: the temporary folder (GetTempPath2W where the system has
// it, else GetTempPathW). Linux: $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME or
// ~/.cache; the folder is created with mode 0700 and refused unless it is a
// real folder owned by this user. The error is the system's text (or a text
// that names the foreign folder).
Result<std::filesystem::path> private_scratch_folder(std::string_view name);

// Creates or truncates file and writes bytes. Error: the system's text.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Appends bytes to file (created if missing) in a single write call on a file
// opened in append mode, so that lines from several processes never
// interleave. The file is shared for reading, writing and deletion while it
// is open. Returns false when it can't be opened or written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

// The system's text for an error code from std::filesystem or the system,
// as UTF-8 without a trailing line end.
std::string error_text(const std::error_code& ec);

}  // namespace tw::platform
