// "tarn-wick list": the local library in the terminal, from the Steam
// client's files alone (no window, no client needed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playtime.h"
#include "state.h"
#include "subcommands.h"

namespace tw {

// The listing of games in their library order: a table (AppID, installed,
// play time, name; the name last, so that wide characters cannot push the
// other columns out of line) or one JSON object a line.
std::string library_listing(const std::vector<GameInfo>& games, const PlaytimeMap& playtime,
                            const std::vector<std::uint32_t>& favorites,
                            const ListRequest& request);

// Reads the library and prints it; the exit code (kExitBadArguments with the
// reason when there is no Steam folder or no library to read).
int run_list_command(const ListRequest& request);

}  // namespace tw
