// Finding the local Steam client and telling whether it runs. The worker
// that drives the Steamworks library is in steam_worker.cpp.
#include "steam_api.h"

#include <limits>

#include "keyvalues.h"
#include "messages.h"
#include "platform/steam_client.h"
#include "text.h"

namespace tw {

namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point that starts at text[i] of well-formed UTF-8, and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = b(i);
    if (b0 < 0x80) return len = 1, b0;
    if (b0 < 0xE0) return len = 2, ((b0 & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    if (b0 < 0xF0)
        return len = 3, ((b0 & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    return len = 4, ((b0 & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) |
                        (b(i + 3) & 0x3Fu);
}

// White space at the start; NULs and white space at the end, in any mix,
// so that a value of only NULs and blanks leaves nothing. text is
// well-formed UTF-8.
std::string trim_recorded_folder(std::string text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len;
        if (!is_white_space(code_point_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        if (text[end - 1] == '\0') {
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len;
        if (!is_white_space(code_point_at(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool equals_ascii_case_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace

std::optional<std::string> steam_path() {
    auto recorded = platform::recorded_steam_folder();
    if (!recorded) return std::nullopt;
    // Decoded leniently: ill-formed UTF-16 (or UTF-8 on Linux) becomes U+FFFD.
    std::string text = trim_recorded_folder(path_to_utf8(recorded->text));
    if (text.empty()) return std::nullopt;
    if (!recorded->base.empty() && path_from_utf8(text).is_relative())
        return path_to_utf8(recorded->base) + "/" + text;
    return text;
}

std::optional<std::string> sandboxed_client_note() {
    auto recorded = platform::recorded_steam_folder();
    if (!recorded || recorded->sandbox.empty()) return std::nullopt;
    const std::string kind(recorded->sandbox);
    return tr(Msg::log_sandboxed_client, {{"kind", kind}});
}

std::vector<platform::ProcessStamp> steam_client_processes() {
    const std::string_view wanted = platform::steam_process_name();
    return platform::processes_named([wanted](const std::filesystem::path& name) {
        return equals_ascii_case_folded(path_to_utf8(name), wanted);
    });
}

bool is_steam_running() {
    return !steam_client_processes().empty();
}

std::optional<std::uint32_t> registry_vdf_active_user(std::string_view text) {
    auto kv = parse_keyvalues(text);
    if (!kv) return std::nullopt;
    const KvObject* process =
        kv->find_path({"Registry", "HKCU", "Software", "Valve", "Steam", "ActiveProcess"});
    if (process == nullptr) return std::nullopt;
    auto value = kv_u64(process->text("ActiveUser"));
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

SteamSession steam_session() {
    const platform::RecordedSteamSession record = platform::recorded_steam_session();
    std::optional<std::uint32_t> active = record.active_user;
    if (!active && record.registry_text) active = registry_vdf_active_user(*record.registry_text);
    SteamSession session;
    if (!active || !record.pid) return session;
    // A client that has just started reads the last run's record until it
    // writes its own: its process ID tells the two apart.
    session.logged_in = *active != 0 && platform::session_process_runs(*record.pid);
    if (*session.logged_in) session.active_account = *active;
    return session;
}

SteamClientLook look_at_steam_client() {
    SteamClientLook look;
    look.processes = steam_client_processes();
    if (look.running()) look.session = steam_session();
    return look;
}

}  // namespace tw
