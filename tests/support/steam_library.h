// A fake Steam folder with the files the game library reads:
//
//   <root>/steamapps/libraryfolders.vdf         extra library folders
//   <library>/steamapps/appmanifest_<id>.acf     one per installed app
//   <root>/appcache/librarycache/<id>/<image>    cover cache
//   <root>/appcache/appinfo.vdf                  names and types (binary)
//
//   TempDir dir;
//   SteamLibrary steam(dir.path());
//   steam.install(730, "Counter-Strike 2");          // manifest + nothing else
//   steam.cover(730, "library_600x900.jpg");
//   steam.cached(570, "Dota 2", "game");              // cover + app info
//   steam.write_appinfo();                            // after all cached()
//   auto games = tw::load_games(steam.root());
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "appinfo_writer.h"

namespace tw::test {

class SteamLibrary {
  public:
    explicit SteamLibrary(std::filesystem::path root, unsigned char appinfo_layout = 0x29);

    const std::filesystem::path& root() const { return root_; }

    // Writes steamapps/libraryfolders.vdf naming these folders (as Steam
    // writes it: one "path" line per folder, backslashes doubled, apps listed).
    void library_folders(const std::vector<std::filesystem::path>& folders);

    // Writes an install manifest into library/steamapps (library defaults to
    // the Steam folder). The file is named after the AppID.
    std::filesystem::path install(std::uint32_t appid, std::string_view name,
                                  const std::filesystem::path& library = {});
    // Writes a manifest with exactly this text under this file name.
    std::filesystem::path manifest(std::string_view file_name, std::string_view text,
                                   const std::filesystem::path& library = {});

    // Creates appcache/librarycache/<appid>/<file> (a few bytes of content);
    // file may contain a subfolder ("<hash>/header.jpg").
    std::filesystem::path cover(std::uint32_t appid, std::string_view file);
    // Creates an empty appcache/librarycache/<name> folder.
    void cache_folder(std::string_view name);

    // A cached-only app: a cover folder with header.jpg plus an app-info
    // record (name, type). Call write_appinfo() once after the last one.
    void cached(std::uint32_t appid, std::string name, std::string type = {});

    // The app-info file being built; write_appinfo() writes it.
    AppInfoWriter& appinfo() { return appinfo_; }
    void write_appinfo() const;

    // The folder of the cover cache and of the app-info file.
    std::filesystem::path cover_cache() const;
    std::filesystem::path appinfo_file() const;

  private:
    std::filesystem::path root_;
    AppInfoWriter appinfo_;
};

// Manifest text as the Steam client writes it.
std::string manifest_text(std::uint32_t appid, std::string_view name);

}  // namespace tw::test
