// The per-user data folder as a whole: where it is, the debug log in it, and
// wiping it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace tw {

// The data folder, worked out afresh on every call; creates nothing.
std::filesystem::path data_dir();

// Appends "[{seconds}] {message}\n" to debug.log in the data folder, in one
// write. Failures are dropped.
void append_debug_log(std::string_view message);
// The debug-log line for a message at time now ("[0] " before 1970).
std::string debug_log_line(std::chrono::system_clock::time_point now, std::string_view message);

// Removes the data folder; returns its path as text, or the error's text.
Result<std::string> clear_login_data();
// The same for a given data folder. When it is the working directory (".",
// the last resort of data_dir()), only the program's own files in it go.
Result<std::string> clear_data_folder(const std::filesystem::path& dir);

}  // namespace tw
