#include "playtime.h"

#include <limits>
#include <string>
#include <utility>

#include "keyvalues.h"
#include "platform/outside_file.h"
#include "text.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// The first individual account: what 76561197960265728 + account id gives.
constexpr std::uint64_t kIndividualBase = 76561197960265728ull;

std::optional<std::string> read_small_file(const fs::path& file) {
    auto bytes = platform::read_outside_file(file, KvLimits{}.max_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<std::uint64_t> most_recent_account(std::string_view loginusers_text) {
    auto doc = parse_keyvalues(loginusers_text);
    if (!doc) return std::nullopt;
    const KvObject* users = doc->object("users");
    if (users == nullptr) return std::nullopt;
    std::optional<std::uint64_t> best;
    std::uint64_t best_stamp = 0;
    for (const auto& entry : users->entries) {
        const auto* user = std::get_if<KvObject>(&entry.value);
        auto id = kv_u64(&entry.key);
        if (user == nullptr || !id || !account_id(*id)) continue;
        const std::string* mark = user->text("MostRecent");
        if (mark != nullptr && *mark == "1") return id;
        const std::uint64_t stamp = kv_u64(user->text("Timestamp")).value_or(0);
        if (!best || stamp > best_stamp) {
            best = id;
            best_stamp = stamp;
        }
    }
    return best;
}

std::optional<std::uint32_t> account_id(std::uint64_t steam_id) {
    if (steam_id <= kIndividualBase) return std::nullopt;
    const std::uint64_t id = steam_id - kIndividualBase;
    if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

PlaytimeMap parse_localconfig(std::string_view text) {
    PlaytimeMap out;
    auto doc = parse_keyvalues(text);
    if (!doc) return out;
    const KvObject* apps =
        doc->find_path({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"});
    if (apps == nullptr) return out;
    for (const auto& entry : apps->entries) {
        const auto* app = std::get_if<KvObject>(&entry.value);
        std::uint32_t appid = 0;
        if (app == nullptr || entry.key.starts_with('+') || !parse_u32(entry.key, appid)) continue;
        Playtime p;
        auto minutes = kv_u64(app->text("Playtime"));
        if (minutes && *minutes <= std::numeric_limits<std::uint32_t>::max()) {
            p.minutes = static_cast<std::uint32_t>(*minutes);
        }
        p.last_played = kv_u64(app->text("LastPlayed")).value_or(0);
        if (p.minutes == 0 && p.last_played == 0) continue;
        out.try_emplace(appid, p);
    }
    return out;
}

PlaytimeMap read_playtime(const fs::path& steam_folder) {
    try {
        auto users = read_small_file(steam_folder / "config" / "loginusers.vdf");
        if (!users) return {};
        auto steam_id = most_recent_account(*users);
        if (!steam_id) return {};
        auto id = account_id(*steam_id);
        if (!id) return {};
        auto local = read_small_file(steam_folder / "userdata" / std::to_string(*id) / "config" /
                                     "localconfig.vdf");
        if (!local) return {};
        return parse_localconfig(*local);
    } catch (...) {
        return {};
    }
}

void apply_playtime(std::vector<GameInfo>& games, const PlaytimeMap& playtime) {
    for (auto& game : games) {
        auto it = playtime.find(game.appid);
        game.playtimeForever = it == playtime.end() ? 0 : it->second.minutes;
    }
}

void PlaytimeCache::store(PlaytimeMap playtime, std::uint64_t read_at_ms) {
    std::lock_guard lock(mutex_);
    playtime_ = std::move(playtime);
    read_at_ = read_at_ms;
}

PlaytimeMap PlaytimeCache::playtime() const {
    std::lock_guard lock(mutex_);
    return playtime_;
}

std::uint64_t PlaytimeCache::read_at() const {
    std::lock_guard lock(mutex_);
    return read_at_;
}

}  // namespace tw
