/*
 * Builds the text files of a Steam folder as strings and writes them below root_, together with
 * placeholder covers. Manifests, covers and the folder list reach the disk in the call that makes
 * them. App-info records instead gather in appinfo_ and are written only by write_appinfo(), so
 * that call belongs after the last record. Values that vary pass through vdf_quoted, while fixed
 * ones are spelled out already escaped.
 */
#include "steam_library.h"

#include <string>

#include "fixture.h"
#include "text.h"

namespace tw::test {
namespace fs = std::filesystem;

namespace {

// Quotes a value the way the Steam client writes its text files.
std::string vdf_quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        // A backslash or quote gets a backslash before it, so D:\Games becomes "D:\\Games" with
        // its quotes; unescaped, a quote in a name would end the value early.
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

// The AppID also fixes the install folder: 730 gives "appid" "730" and "installdir" "game730".
// Only the text is made, not that folder.
std::string manifest_text(std::uint32_t appid, std::string_view name) {
    std::string id = std::to_string(appid);
    std::string t = "\"AppState\"\n{\n";
    t += "\t\"appid\"\t\t" + vdf_quoted(id) + "\n";
    t += "\t\"universe\"\t\t\"1\"\n";
    t += "\t\"LauncherPath\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe\"\n";
    t += "\t\"name\"\t\t" + vdf_quoted(name) + "\n";
    t += "\t\"StateFlags\"\t\t\"4\"\n";
    t += "\t\"installdir\"\t\t" + vdf_quoted("game" + id) + "\n";
    t += "\t\"SizeOnDisk\"\t\t\"123456789\"\n";
    t += "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"schinese\"\n\t}\n";
    t += "}\n";
    return t;
}

SteamLibrary::SteamLibrary(fs::path root, unsigned char appinfo_layout)
    : root_(std::move(root)), appinfo_(appinfo_layout) {
    std::error_code ec;
    fs::create_directories(root_ / "steamapps", ec);
}

// Each call writes the complete list anew. The Steam folder itself is entry 0, so two extra
// folders become entries 1 and 2, and an empty vector still yields a list with one entry.
void SteamLibrary::library_folders(const std::vector<fs::path>& folders) {
    std::string t = "\"libraryfolders\"\n{\n";
    int index = 0;
    auto entry = [&](const fs::path& folder) {
        t += "\t\"" + std::to_string(index++) + "\"\n\t{\n";
        t += "\t\t\"path\"\t\t" + vdf_quoted(path_to_utf8(folder)) + "\n";
        t += "\t\t\"label\"\t\t\"\"\n";
        t += "\t\t\"contentid\"\t\t\"4242424242\"\n";
        t += "\t\t\"totalsize\"\t\t\"0\"\n";
        t += "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n";
        t += "\t}\n";
    };
    entry(root_);
    for (const auto& f : folders) entry(f);
    t += "}\n";
    write_file(root_ / "steamapps" / "libraryfolders.vdf", t);
}

fs::path SteamLibrary::manifest(std::string_view file_name, std::string_view text,
                                const fs::path& library) {
    // An empty library stands for the Steam folder, which is how the default argument of install()
    // and manifest() works.
    fs::path file = (library.empty() ? root_ : library) / "steamapps" / path_from_utf8(file_name);
    write_file(file, text);
    return file;
}

fs::path SteamLibrary::install(std::uint32_t appid, std::string_view name,
                               const fs::path& library) {
    return manifest("appmanifest_" + std::to_string(appid) + ".acf", manifest_text(appid, name),
                    library);
}

fs::path SteamLibrary::cover_cache() const {
    return root_ / "appcache" / "librarycache";
}

fs::path SteamLibrary::appinfo_file() const {
    return root_ / "appcache" / "appinfo.vdf";
}

fs::path SteamLibrary::cover(std::uint32_t appid, std::string_view file) {
    fs::path p = cover_cache() / std::to_string(appid) / path_from_utf8(file);
    write_file(p, "\xFF\xD8\xFF image");
    return p;
}

void SteamLibrary::cache_folder(std::string_view name) {
    std::error_code ec;
    fs::create_directories(cover_cache() / path_from_utf8(name), ec);
}

// The cover is on disk after this call, but the name and type are only held in memory until
// write_appinfo().
void SteamLibrary::cached(std::uint32_t appid, std::string name, std::string type) {
    cover(appid, "header.jpg");
    appinfo_.app(appid, std::move(name), std::move(type));
}

void SteamLibrary::write_appinfo() const {
    appinfo_.write(appinfo_file());
}

}  // namespace tw::test
