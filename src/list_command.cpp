/*
 * Builds the output of the list command, as a table or as one JSON object per line.
 * run_list_command gathers the input in order: the Steam folder, the games, then play times and
 * favorites. library_listing turns that data into one string and does no reading or printing
 * itself. Failures go to standard error before anything reaches standard output, so a script never
 * gets half a listing.
 */
#include "list_command.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "config.h"
#include "library.h"
#include "messages.h"
#include "platform/console.h"
#include "steam_api.h"
#include "text.h"
#include "time_limit.h"

namespace tw {

namespace {

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t appid) {
    return std::find(list.begin(), list.end(), appid) != list.end();
}

// Columns a text takes in a terminal: two for East Asian wide characters,
// one for the rest.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    const std::u16string units = utf8_to_utf16(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            // Joins a surrogate pair and steps over its second half, so the pair counts as one
            // character. D840 DC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000, which is wide and
            // takes two columns.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Control characters of a name would break the table's lines.
std::string printable(std::string text) {
    for (char& c : text) {
        // Without the cast, where char is signed, the bytes of non-ASCII UTF-8 characters would be
        // negative, compare below 0x20 and be blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

// The text and enough spaces to fill `columns` (one space at least).
std::string column(const std::string& text, std::size_t columns) {
    const std::size_t width = display_width(text);
    // "AppID" in 12 columns gets 7 spaces. A text of 12 columns or more is not cut: it gets one
    // space and pushes the rest of its line right.
    return text + std::string(width < columns ? columns - width : 1, ' ');
}

}  // namespace

std::string library_listing(const std::vector<GameInfo>& games, const PlaytimeMap& playtime,
                            const std::vector<std::uint32_t>& favorites,
                            const ListRequest& request) {
    std::string out;
    // The installed column is as wide as its heading needs, 8 at least.
    const std::string installed = tr(Msg::list_header_installed);
    // The extra column keeps a space after the heading: a width of 9 gives 10, while 6 stays at
    // the minimum of 8.
    const std::size_t installed_width = std::max<std::size_t>(8, display_width(installed) + 1);
    // JSON output has no heading, so every line parses on its own.
    if (!request.json)
        out = column("AppID", 12) + column(installed, installed_width) +
              column(tr(Msg::list_header_playtime), 18) + tr(Msg::list_header_name) + "\n";
    for (const GameInfo& game : games) {
        if (request.installed && !game.installed) continue;
        const bool favorite = contains(favorites, game.appid);
        if (request.favorites && !favorite) continue;
        const auto it = playtime.find(game.appid);
        // A game with no play time record is still listed, with default figures.
        const Playtime figures = it == playtime.end() ? Playtime{} : it->second;
        if (request.json) {
            // dump() throws on invalid UTF-8, hence utf8_lenient. It also escapes control
            // characters, so a line break in a name cannot split the line and printable is not
            // needed here.
            const nlohmann::json line = {{"appid", game.appid},
                                         {"name", utf8_lenient(game.name)},
                                         {"installed", game.installed},
                                         {"favorite", favorite},
                                         {"playtimeMinutes", figures.minutes},
                                         {"lastPlayed", figures.last_played}};
            out += line.dump() + "\n";
            continue;
        }
        // Zero minutes show as a dash, whether the record is missing or holds zero.
        out += column(std::to_string(game.appid), 12) +
               column(tr(game.installed ? Msg::list_yes : Msg::list_no), installed_width) +
               column(figures.minutes ? duration_text(figures.minutes) : "—", 18) +
               printable(game.name) + "\n";
    }
    return out;
}

int run_list_command(const ListRequest& request) {
    const std::optional<std::string> folder = steam_path();
    if (!folder) {
        platform::print_err(tr(Msg::list_no_steam_folder) + "\n");
        return kExitBadArguments;
    }
    const auto steam_folder = path_from_utf8(*folder);
    auto games = load_games(steam_folder);
    if (!games) {
        platform::print_err(tr(Msg::log_library_failed, {{"error", games.error()}}) + "\n");
        return kExitBadArguments;
    }
    PlaytimeFiles files;
    const PlaytimeMap playtime = files.read(steam_folder).playtime;
    const LoadedConfig config = load_config();
    // Filters that leave no game are not an error: the table is then just its heading, the JSON is
    // empty, and the exit code is still kExitDone.
    platform::print_out(library_listing(*games, playtime, config.config.favorites, request));
    return kExitDone;
}

}  // namespace tw
