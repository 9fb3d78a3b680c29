// A throw-away Steam folder that holds Steamworks libraries below
// steamapps/common, and the paths of the built program and stand-ins.
//
//   tw::test::SteamTree steam;                              // own temp folder
//   auto lib = steam.add_library("Game/bin");               // stand-in copy
//   EXPECT_EQ(tw::find_steam_api_dll(steam.root()), lib);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fixture.h"

namespace tw::test {

// The real executable ("tarn-wick" / "Tarn Wick.exe").
std::filesystem::path tarn_wick_path();
// A program that sleeps for argument 1 seconds, or until killed without one.
std::filesystem::path sleeper_path();

// The stand-in Steamworks library, whole or lacking one export.
// complete: the older generation (SteamAPI_Init); flat: the current one
// (SteamAPI_InitFlat, SteamAPI_InitSafe, no SteamAPI_Init); safe_only: the
// current one without SteamAPI_InitFlat.
enum class FakeSteamApi { complete, no_init, no_shutdown, no_run_callbacks, flat, safe_only };
std::filesystem::path fake_steam_api_path(FakeSteamApi variant = FakeSteamApi::complete);

// The Steamworks library's file name on this system.
std::string steam_api_name();

class SteamTree {
  public:
    // An empty Steam folder with steamapps/common.
    SteamTree();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path common() const;

    // Copies `source` (default: the complete stand-in) to
    // common/<folder>/<file_name>, creating the folders; returns the path.
    std::filesystem::path add_library(std::string_view folder, std::string_view file_name = {},
                                      const std::filesystem::path& source = {}) const;
    // Writes bytes to common/<rel>.
    std::filesystem::path add_file(std::string_view rel, std::string_view bytes) const;

  private:
    TempDir dir_;
};

}  // namespace tw::test
