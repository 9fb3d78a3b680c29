#include "settings.h"

#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "data_dir.h"
#include "messages.h"
#include "platform/files.h"
#include "text.h"

namespace tw {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

struct BoolField {
    const char* file_key;
    const char* page_key;
    bool Settings::*member;
};
struct CountField {
    const char* file_key;
    const char* page_key;
    std::uint32_t Settings::*member;
    // What the settings dialog calls it.
    Msg label;
};

constexpr std::array<BoolField, 4> kBools = {{
    {"start_with_system", "startWithSystem", &Settings::start_with_system},
    {"start_hidden", "startHidden", &Settings::start_hidden},
    {"resume", "resume", &Settings::resume},
    {"scheduleEnabled", "scheduleEnabled", &Settings::schedule_enabled},
}};
constexpr std::array<CountField, 2> kCounts = {{
    {"stop_after_minutes", "stopAfterMinutes", &Settings::stop_after_minutes,
     Msg::setting_stop_after_minutes},
    {"stop_at_hours", "stopAtHours", &Settings::stop_at_hours, Msg::setting_stop_at_hours},
}};
constexpr const char* kSortKey = "sort";
constexpr const char* kLanguageKey = "language";
// Deeper nesting in the file is refused: members kept for a later version
// are copied and written recursively.
constexpr int kMaxNesting = 64;
// A settings file is a few hundred bytes; far more is not one.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;
constexpr const char* kResumeKey = "resume_appids";
// The same spelling in the file and on the page.
constexpr const char* kWindowsKey = "scheduleWindows";
constexpr const char* kGamesKey = "games";
// More windows than anyone sets by hand are not a schedule.
constexpr std::size_t kMaxWindows = 100;
constexpr std::array<std::pair<GameSort, const char*>, 4> kSortNames = {{
    {GameSort::library, "library"},
    {GameSort::playtime, "playtime"},
    {GameSort::last_played, "last_played"},
    {GameSort::name, "name"},
}};

template <class Json>
std::optional<std::uint32_t> as_u32(const Json& v) {
    // A parsed non-negative number is unsigned; one built in code may be a
    // signed integer.
    if (v.is_number_unsigned()) {
        const auto n = v.template get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    if (!v.is_number_integer()) return std::nullopt;
    const auto n = v.template get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

template <class Json>
std::optional<GameSort> as_sort(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.template get_ref<const std::string&>();
    for (const auto& [sort, name] : kSortNames) {
        if (s == name) return sort;
    }
    return std::nullopt;
}

// The file's spelling of a page key; nothing for a key of no field.
const char* file_key_of(const std::string& page_key) {
    for (const auto& f : kBools)
        if (page_key == f.page_key) return f.file_key;
    for (const auto& f : kCounts)
        if (page_key == f.page_key) return f.file_key;
    if (page_key == kSortKey) return kSortKey;
    if (page_key == kWindowsKey) return kWindowsKey;
    if (page_key == kLanguageKey) return kLanguageKey;
    return nullptr;
}

const char* sort_name(GameSort sort) {
    for (const auto& [value, name] : kSortNames) {
        if (value == sort) return name;
    }
    return "library";
}

// "730" → 730: a member name of "games". Decimal digits only, as written.
std::optional<std::uint32_t> appid_key(const std::string& key) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

template <class Json>
Result<std::vector<ScheduleWindow>> windows_from(const Json& v) {
    if (!v.is_array()) return error(tr(Msg::error_windows_not_list));
    if (v.size() > kMaxWindows)
        return error(tr(Msg::error_windows_too_many, {{"max", kMaxWindows}}));
    std::vector<ScheduleWindow> windows;
    for (const auto& e : v) {
        auto window = window_from_json(nlohmann::json(e));
        if (!window) return Error{window.error()};
        windows.push_back(*window);
    }
    return windows;
}

// Sets the field that key names (file or page spelling) from v; false when
// the key is known but v is not a value this version accepts for it (then
// `why`, when given, says so in the user's words). `known` tells whether the
// key named a field at all.
template <class Json>
bool set_field(Settings& s, const std::string& key, const Json& v, bool page, bool& known,
               std::string* why = nullptr) {
    known = true;
    for (const auto& f : kBools) {
        if (key != (page ? f.page_key : f.file_key)) continue;
        if (!v.is_boolean()) return false;
        s.*f.member = v.template get<bool>();
        return true;
    }
    for (const auto& f : kCounts) {
        if (key != (page ? f.page_key : f.file_key)) continue;
        auto n = as_u32(v);
        if (!n) {
            if (why != nullptr) {
                *why = tr(Msg::error_setting_count_range,
                          {{"label", tr(f.label)}, {"max", 0xFFFFFFFFull}});
            }
            return false;
        }
        s.*f.member = *n;
        return true;
    }
    if (key == kSortKey) {
        auto sort = as_sort(v);
        if (!sort) return false;
        s.sort = *sort;
        return true;
    }
    if (key == kLanguageKey) {
        if (!v.is_string()) return false;
        auto choice = parse_language_choice(v.template get_ref<const std::string&>());
        if (!choice) return false;
        s.language = *choice;
        return true;
    }
    if (key == kWindowsKey) {
        auto windows = windows_from(v);
        if (!windows) {
            if (why != nullptr) *why = windows.error();
            return false;
        }
        s.schedule_windows = std::move(*windows);
        return true;
    }
    if (!page && key == kGamesKey) {
        if (!v.is_object()) return false;
        // One game's goal that cannot be read costs that game alone.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const auto appid = appid_key(it.key());
            auto goal = goal_from_json(ojson(it.value()));
            if (appid && goal) {
                s.games[*appid] = std::move(*goal);
            } else {
                s.games_kept[it.key()] = it.value();
            }
        }
        return true;
    }
    if (!page && key == kResumeKey) {
        if (!v.is_array()) return false;
        std::vector<std::uint32_t> ids;
        for (const auto& e : v) {
            auto n = as_u32(e);
            if (!n) return false;
            ids.push_back(*n);
        }
        s.resume_appids = std::move(ids);
        return true;
    }
    known = false;
    return true;
}

// The file's bytes; nothing when there is no file to read. `readable` is
// false for a file that is there but cannot be taken as a settings file
// (not a regular file, larger than any settings file).
std::optional<std::string> read_whole_file(const fs::path& path, bool& readable) {
    readable = true;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (!fs::exists(st)) return std::nullopt;
    if (!fs::is_regular_file(st) || fs::file_size(path, ec) > kMaxFileBytes || ec) {
        readable = false;
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Whether arrays and objects nest deeper than `limit` anywhere in the JSON
// text (strings skipped). The text need not be valid.
bool nests_deeper_than(std::string_view bytes, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view bytes) {
    // The same strictness as config.json: no byte-order mark, UTF-8 only, no
    // NUL (the JSON library would stop reading at one), no duplicate keys.
    if (bytes.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(bytes)) return std::nullopt;
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    // The top-level object counts as one level.
    if (nests_deeper_than(bytes, kMaxNesting + 1)) return std::nullopt;
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    auto watch = [&](int, ojson::parse_event_t event, ojson& parsed) {
        if (event == ojson::parse_event_t::object_start) keys.emplace_back();
        if (event == ojson::parse_event_t::object_end) keys.pop_back();
        if (event == ojson::parse_event_t::key &&
            !keys.back().insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return true;
    };
    ojson doc;
    try {
        doc = ojson::parse(bytes.begin(), bytes.end(), watch, true, false);
    } catch (...) {
        return std::nullopt;
    }
    if (duplicate || !doc.is_object()) return std::nullopt;
    Settings s;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        bool known = false;
        // A value that this version does not accept (a later version's sort
        // order, a limit out of range) leaves its field at the default and
        // is kept as it stands, like an unknown member.
        if (!set_field(s, it.key(), it.value(), false, known) || !known) {
            s.unknown[it.key()] = it.value();
        }
    }
    return s;
}

std::string encode_settings(const Settings& s) {
    ojson doc = ojson::object();
    for (const auto& f : kBools) doc[f.file_key] = s.*f.member;
    for (const auto& f : kCounts) doc[f.file_key] = s.*f.member;
    doc[kSortKey] = sort_name(s.sort);
    doc[kLanguageKey] = language_choice_name(s.language);
    doc[kResumeKey] = s.resume_appids;
    ojson windows = ojson::array();
    for (const auto& w : s.schedule_windows) windows.push_back(ojson(window_to_json(w)));
    doc[kWindowsKey] = std::move(windows);
    ojson games = ojson::object();
    for (const auto& [appid, goal] : s.games) games[std::to_string(appid)] = goal_to_json(goal);
    for (auto it = s.games_kept.begin(); it != s.games_kept.end(); ++it) {
        if (!games.contains(it.key())) games[it.key()] = it.value();
    }
    doc[kGamesKey] = std::move(games);
    // A kept value of a known key goes back in that key's place.
    for (auto it = s.unknown.begin(); it != s.unknown.end(); ++it) doc[it.key()] = it.value();
    return doc.dump(2, ' ', false, ojson::error_handler_t::replace);
}

LoadedSettings read_settings_file(const fs::path& file) {
    try {
        bool readable = true;
        auto bytes = read_whole_file(file, readable);
        if (!bytes) return LoadedSettings{Settings{}, !readable};
        auto parsed = parse_settings(*bytes);
        if (!parsed) return LoadedSettings{Settings{}, true};
        return LoadedSettings{std::move(*parsed), false};
    } catch (...) {
        return LoadedSettings{Settings{}, false};
    }
}

Settings load_settings_file(const fs::path& file) {
    return read_settings_file(file).settings;
}

Status save_settings_file(const fs::path& file, const Settings& settings) {
    try {
        std::error_code ec;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
        return platform::write_file_atomic(file, encode_settings(settings));
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

fs::path settings_path() {
    return data_dir() / "settings.json";
}

Settings load_settings() {
    try {
        return load_settings_file(settings_path());
    } catch (...) {
        return Settings{};
    }
}

Status save_settings(const Settings& settings) {
    try {
        return save_settings_file(settings_path(), settings);
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

nlohmann::json settings_for_page(const Settings& s) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& f : kBools) out[f.page_key] = s.*f.member;
    for (const auto& f : kCounts) out[f.page_key] = s.*f.member;
    out[kSortKey] = sort_name(s.sort);
    nlohmann::json windows = nlohmann::json::array();
    for (const auto& w : s.schedule_windows) windows.push_back(window_to_json(w));
    out[kWindowsKey] = std::move(windows);
    out[kLanguageKey] = language_choice_name(s.language);
    return out;
}

Result<Settings> apply_page_settings(const Settings& current, const nlohmann::json& change) {
    if (!change.is_object()) return error(tr(Msg::error_settings_not_object));
    Settings next = current;
    for (auto it = change.begin(); it != change.end(); ++it) {
        bool known = false;
        std::string why;
        if (!set_field(next, it.key(), it.value(), true, known, &why) || !known) {
            return error(why.empty() ? tr(Msg::error_setting_invalid, {{"key", it.key()}}) : why);
        }
        // The user's own value replaces one kept from the file.
        if (const char* file_key = file_key_of(it.key())) next.unknown.erase(file_key);
    }
    return next;
}

}  // namespace tw
