/*
 * Finds the account whose play time counts, reads its localconfig.vdf and turns the apps block
 * into a map from app id to figures. PlaytimeFiles::read picks the account and hands its file to
 * read_file, which feeds it piece by piece to LocalconfigReader; there a block scanner calls the
 * Apps visitor, which collects the figures. They are handed out only when the scan ends without a
 * failure. PlaytimeFiles keeps the last file's path, size and time between calls without a lock,
 * while PlaytimeCache guards its figures with a mutex.
 */
#include "playtime.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "keyvalues.h"
#include "messages.h"
#include "platform/folder_listing.h"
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
        // Entries that aren't blocks, or whose key is no individual Steam id, are passed over, so
        // the result always converts with account_id.
        if (user == nullptr || !id || !account_id(*id)) continue;
        const std::string* mark = user->text("MostRecent");
        if (mark != nullptr && *mark == "1") return id;
        const std::uint64_t stamp = kv_u64(user->text("Timestamp")).value_or(0);
        // Testing best first lets an account with a missing or unreadable Timestamp, counted as 0,
        // still be chosen when there is no other. On equal stamps the earlier entry stays.
        if (!best || stamp > best_stamp) {
            best = id;
            best_stamp = stamp;
        }
    }
    return best;
}

// Subtracts the base: 76561197960265729 gives 1. The base itself is refused, as it would give
// account 0, and a difference over 32 bits is refused before the cast could cut it down to some
// other account's number.
std::optional<std::uint32_t> account_id(std::uint64_t steam_id) {
    if (steam_id <= kIndividualBase) return std::nullopt;
    const std::uint64_t id = steam_id - kIndividualBase;
    if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

std::optional<std::uint32_t> choose_playtime_account(std::optional<std::uint32_t> active_account,
                                                     std::optional<std::uint32_t> most_recent,
                                                     const std::vector<std::uint32_t>& with_file) {
    // An active account of 0 counts as no active account.
    if (active_account && *active_account != 0) return active_account;
    if (most_recent &&
        std::find(with_file.begin(), with_file.end(), *most_recent) != with_file.end()) {
        return most_recent;
    }
    if (with_file.empty()) return std::nullopt;
    return with_file.front();
}

// The apps block's entries: one block per app, its figures as texts right
// in it; deeper blocks (cloud state and the like) are skipped.
struct LocalconfigReader::Apps final : KvVisitor {
    PlaytimeMap playtime;
    bool in_app = false;
    std::uint32_t appid = 0;
    std::optional<std::string> minutes, last_played;  // the first of each

    // Depth 1 is a block right inside apps, whose key must be an app id; "+440" is refused rather
    // than taken for 440. The figures are reset here so that none carry over from the app before.
    bool block(std::size_t depth, std::string_view key) override {
        if (depth != 1 || key.starts_with('+') || !parse_u32(key, appid)) return false;
        in_app = true;
        minutes.reset();
        last_played.reset();
        return true;
    }
    void text(std::size_t depth, std::string_view key, std::string_view value) override {
        if (depth != 2 || !in_app) return;
        if (!minutes && kv_same_key(key, "Playtime")) minutes.emplace(value);
        if (!last_played && kv_same_key(key, "LastPlayed")) last_played.emplace(value);
    }
    void end_block(std::size_t depth) override {
        if (depth != 1 || !in_app) return;
        in_app = false;
        Playtime p;
        // A missing or non-numeric figure becomes 0. Minutes beyond 32 bits, such as 4294967296,
        // are also left at 0 instead of being cut down.
        auto m = kv_u64(minutes ? &*minutes : nullptr);
        if (m && *m <= std::numeric_limits<std::uint32_t>::max()) {
            p.minutes = static_cast<std::uint32_t>(*m);
        }
        p.last_played = kv_u64(last_played ? &*last_played : nullptr).value_or(0);
        // Apps with neither figure get no entry. When an app id occurs twice, try_emplace keeps
        // the first block that had a figure.
        if (p.minutes != 0 || p.last_played != 0) playtime.try_emplace(appid, p);
    }
};

// The scanner works on *apps_, so apps_ has to be built before it and outlive it; the order of the
// members in the class sees to both.
LocalconfigReader::LocalconfigReader()
    : apps_(std::make_unique<Apps>()),
      scanner_(std::make_unique<KvBlockScanner>(
          std::vector<std::string>{"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"},
          *apps_)) {}

// Defined here because unique_ptr needs the complete Apps type to delete it, and the header only
// declares that type.
LocalconfigReader::~LocalconfigReader() = default;

bool LocalconfigReader::feed(std::string_view piece) {
    return scanner_->feed(piece);
}

LocalconfigPlaytime LocalconfigReader::finish() {
    scanner_->finish();
    LocalconfigPlaytime out;
    switch (scanner_->failure()) {
        case KvBlockScanner::Failure::none:
            // On a failure the figures gathered so far stay behind in apps_, so the caller gets an
            // empty map with the reason.
            if (scanner_->found()) out.playtime = std::move(apps_->playtime);
            break;
        case KvBlockScanner::Failure::torn:
            out.failure = PlaytimeFailure::torn;
            break;
        case KvBlockScanner::Failure::invalid_utf8:
            out.failure = PlaytimeFailure::invalid_utf8;
            break;
        case KvBlockScanner::Failure::malformed:
            out.failure = PlaytimeFailure::malformed;
            break;
    }
    return out;
}

LocalconfigPlaytime parse_localconfig(std::string_view text) {
    if (text.size() > kMaxLocalconfigBytes) return {{}, PlaytimeFailure::too_large};
    LocalconfigReader reader;
    // The result of feed can be ignored: finish reports any failure.
    reader.feed(text);
    return reader.finish();
}

std::string playtime_failure_message(PlaytimeFailure failure) {
    Msg why = Msg::playtime_malformed;
    switch (failure) {
        case PlaytimeFailure::none:
            return {};
        case PlaytimeFailure::too_large:
            why = Msg::playtime_too_large;
            break;
        case PlaytimeFailure::invalid_utf8:
            why = Msg::playtime_invalid_utf8;
            break;
        case PlaytimeFailure::torn:
            why = Msg::playtime_torn;
            break;
        case PlaytimeFailure::malformed:
            why = Msg::playtime_malformed;
            break;
    }
    return tr(Msg::log_playtime_failed, {{"reason", tr(why)}});
}

PlaytimeRead PlaytimeFiles::read_file(const fs::path& file) {
    PlaytimeRead out;
    // Opened without a size limit so that a file over it can be named as
    // such; nothing is read before the size is checked below.
    auto opened = platform::OutsideFile::open(file, std::numeric_limits<std::uint64_t>::max());
    if (!opened) return out;
    const std::uint64_t size = opened->size(), modified = opened->modified();
    // known_ keeps the first call from matching the initial values; all of path, size and time
    // must agree, so switching accounts also causes a new read.
    if (known_ && file == file_ && size == size_ && modified == modified_) {
        out.outcome = PlaytimeRead::Outcome::unchanged;
        return out;
    }
    // Also a file that failed is not read again until it changes.
    file_ = file;
    size_ = size;
    modified_ = modified;
    known_ = true;
    LocalconfigPlaytime got;
    if (size > kMaxLocalconfigBytes) {
        got.failure = PlaytimeFailure::too_large;
    } else {
        // 256u << 10 is 262144 bytes. A file of 600000 bytes is read as 262144, 262144 and 75712.
        constexpr std::size_t kPiece = 256u << 10;
        auto buffer = std::make_unique<char[]>(kPiece);
        LocalconfigReader reader;
        std::uint64_t at = 0;
        bool more = true;
        // Reads no further than the size found at opening, even if the file grows, and stops early
        // once the reader needs nothing more.
        while (more && at < size) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
            const std::size_t n = opened->read_at(at, buffer.get(), want);
            if (n == 0) break;  // shrank while being read: cut off, seen below
            at += n;
            more = reader.feed(std::string_view(buffer.get(), n));
        }
        got = reader.finish();
    }
    if (got.failure != PlaytimeFailure::none) {
        out.outcome = PlaytimeRead::Outcome::failed;
        out.failure = got.failure;
    } else {
        out.outcome = PlaytimeRead::Outcome::read;
        out.playtime = std::move(got.playtime);
    }
    return out;
}

PlaytimeRead PlaytimeFiles::read(const fs::path& steam_folder,
                                 std::optional<std::uint32_t> active_account) {
    // Any exception on the way, such as from a path or an allocation, ends as outcome none.
    try {
        const fs::path userdata = steam_folder / "userdata";
        auto file_of = [&](std::uint32_t id) {
            return userdata / std::to_string(id) / "config" / "localconfig.vdf";
        };
        std::optional<std::uint32_t> chosen;
        // With an active account neither loginusers.vdf nor the userdata folder is looked at; if
        // its file can't be opened, read_file gives outcome none.
        if (active_account && *active_account != 0) {
            chosen = active_account;
        } else {
            std::optional<std::uint32_t> most_recent;
            if (auto users = read_small_file(steam_folder / "config" / "loginusers.vdf")) {
                if (auto steam_id = most_recent_account(*users))
                    most_recent = account_id(*steam_id);
            }
            std::vector<std::uint32_t> with_file;
            for (const auto& entry :
                 platform::list_folder(userdata).value_or(std::vector<platform::FolderEntry>{})) {
                // Only folders named by a non-zero number count as accounts.
                std::uint32_t id = 0;
                if (entry.kind != platform::EntryKind::folder ||
                    !parse_u32(fs::path(entry.name).string(), id) || id == 0)
                    continue;
                auto config = platform::list_folder(userdata / entry.name / "config");
                if (!config) continue;
                for (const auto& f : *config) {
                    if (f.kind == platform::EntryKind::file &&
                        fs::path(f.name) == fs::path("localconfig.vdf")) {
                        with_file.push_back(id);
                        break;
                    }
                }
            }
            // Sorted as numbers, so that the fallback to the first one doesn't depend on the
            // listing order: 90 comes before 1000, though as text it would come after.
            std::sort(with_file.begin(), with_file.end());
            // The active account is passed as nothing because the branch above has dealt with it.
            chosen = choose_playtime_account(std::nullopt, most_recent, with_file);
        }
        if (!chosen) return {};
        return read_file(file_of(*chosen));
    } catch (...) {
        return {};
    }
}

// Every game is overwritten, so the empty map of a failed or unchanged read would set all the
// figures to 0.
void apply_playtime(std::vector<GameInfo>& games, const PlaytimeMap& playtime) {
    for (auto& game : games) {
        auto it = playtime.find(game.appid);
        game.playtimeForever = it == playtime.end() ? 0 : it->second.minutes;
    }
}

// The map and its time change under one lock, so no reader meets a half-replaced map.
void PlaytimeCache::store(PlaytimeMap playtime, std::uint64_t read_at_ms) {
    std::lock_guard lock(mutex_);
    playtime_ = std::move(playtime);
    read_at_ = read_at_ms;
}

// Returns a copy made under the lock, which the caller can then use without it.
PlaytimeMap PlaytimeCache::playtime() const {
    std::lock_guard lock(mutex_);
    return playtime_;
}

std::uint64_t PlaytimeCache::read_at() const {
    std::lock_guard lock(mutex_);
    return read_at_;
}

}  // namespace tw
