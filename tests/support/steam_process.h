// The stand-in Steam client for tests: a process under a chosen executable
// name, and the recorded Steam folder (registry value or ~/.steam/steam).
//
// Tests of different programs run side by side. Every test that starts the
// stand-in, changes the recorded Steam folder, or expects that no Steam
// client runs holds a SteamFixtureLock meanwhile (FakeSteam and
// SteamFolderFixture take it themselves), so that they never see each
// other's processes or values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fixture.h"

namespace tw::test {

// Why a test that must see no Steam client but the stand-ins can't run
// here: a process named like the client runs that is none of the test's
// (a user's own client, outside the private process namespace that
// tests/support/private_pids.sh makes where it can); empty when the test can
// run. Ask while holding a SteamFixtureLock.
std::string foreign_steam_client();

// Skips the test when foreign_steam_client() gives a reason.
#define TW_SKIP_BESIDE_A_STEAM_CLIENT()                                               \
    do {                                                                              \
        if (const std::string why = ::tw::test::foreign_steam_client(); !why.empty()) \
            GTEST_SKIP() << why;                                                      \
    } while (false)

// The built stand-in ("steam" on Linux, "steam.exe" on Windows).
std::filesystem::path fake_steam_path();

// The executable name the program looks for ("steam" / "steam.exe").
std::string_view steam_exe_name();

// A machine-wide lock for Steam client fixtures; re-entrant within a
// process (several holders in one test are fine).
class SteamFixtureLock {
  public:
    SteamFixtureLock();
    ~SteamFixtureLock();
    SteamFixtureLock(const SteamFixtureLock&) = delete;
    SteamFixtureLock& operator=(const SteamFixtureLock&) = delete;
};

// Runs a copy of the stand-in named exe_name until stop() or destruction.
// The constructor returns once the process shows under that name in the
// system's process list; running() tells whether it started.
class FakeSteam {
  public:
    explicit FakeSteam(std::string_view exe_name = steam_exe_name());
    ~FakeSteam();
    FakeSteam(const FakeSteam&) = delete;
    FakeSteam& operator=(const FakeSteam&) = delete;

    bool running() const;
    std::uint32_t pid() const;
    // Kills the process and waits until it is gone from the process list.
    void stop();

  private:
    SteamFixtureLock lock_;
    TempDir dir_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Records `folder` as the Steam folder for this process's tests (nullopt:
// nothing recorded) and restores the previous state when it goes.
// Windows: HKEY_CURRENT_USER\Software\Valve\Steam value SteamPath (REG_SZ).
// Linux: HOME points to a throw-away folder whose .steam/steam links to
// `folder`.
class SteamFolderFixture {
  public:
    explicit SteamFolderFixture(const std::optional<std::string>& folder);
    ~SteamFolderFixture();
    SteamFolderFixture(const SteamFolderFixture&) = delete;
    SteamFolderFixture& operator=(const SteamFolderFixture&) = delete;

  private:
    SteamFixtureLock lock_;
    TempDir home_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace tw::test
