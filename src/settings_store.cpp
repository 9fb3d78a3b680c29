/*
 * Holds the settings in memory behind one mutex and writes them to the settings file. Page changes
 * and goals are prepared on a copy that replaces settings_ only after the save succeeded, while
 * the resume list and idled minutes change memory first and stand even if the save fails. The
 * autostart callbacks run with the mutex held, so they must not call back into the store.
 */
#include "settings_store.h"

#include <system_error>
#include <utility>

#include "messages.h"
#include "platform/folders.h"
#include "text.h"

namespace tw {

namespace {

// Moves a damaged settings file out of the way; the run-log line says where.
std::string keep_damaged(const std::filesystem::path& file) {
    std::filesystem::path copy = file;
    copy += ".broken";
    std::error_code ec;
    // Clears an older copy of any kind, even a folder, which a rename could not replace with a
    // file. Only the rename's result counts, since it overwrites ec.
    std::filesystem::remove_all(copy, ec);
    std::filesystem::rename(file, copy, ec);
    if (ec) return tr(Msg::log_settings_not_kept, {{"error", platform::error_text(ec)}});
    return tr(Msg::log_settings_kept, {{"path", path_to_utf8(copy)}});
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, AutostartFn autostart,
                             AutostartReadFn autostart_enabled, AutostartRefreshFn refresh)
    : file_(std::move(file)),
      autostart_(std::move(autostart)),
      autostart_enabled_(std::move(autostart_enabled)),
      autostart_refresh_(std::move(refresh)) {
    LoadedSettings loaded = read_settings_file(file_);
    settings_ = std::move(loaded.settings);
    if (loaded.damaged) {
        // The note is a courtesy: an exception while making it must not keep the store from being
        // built.
        try {
            load_note_ = keep_damaged(file_);
        } catch (...) {
        }
    }
}

Settings SettingsStore::get() const {
    std::lock_guard lock(mutex_);
    Settings out = settings_;
    // Only the returned copy takes the entry's state; settings_ keeps its own value until a
    // non-const method reads the entry.
    if (autostart_enabled_) out.start_with_system = autostart_enabled_();
    return out;
}

std::optional<std::string> SettingsStore::take_load_note() {
    std::lock_guard lock(mutex_);
    return std::exchange(load_note_, std::nullopt);
}

Result<Settings> SettingsStore::apply_page_change(const nlohmann::json& change) {
    std::lock_guard lock(mutex_);
    // Read first, so that the comparison below is against the system's entry and not a remembered
    // value that may be out of date.
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
    auto next = apply_page_settings(settings_, change);
    if (!next) return next;
    const bool entry_changes = next->start_with_system != settings_.start_with_system && autostart_;
    if (entry_changes) {
        Status done = autostart_(next->start_with_system);
        if (!done) return error(tr(Msg::error_autostart_change, {{"error", done.error()}}));
    }
    Status saved = save_settings_file(file_, *next);
    if (!saved) {
        // settings_ has not been replaced yet, so it still holds the entry's former state. The
        // save error is the one reported, whatever this call returns.
        if (entry_changes) (void)autostart_(settings_.start_with_system);
        return error(tr(Msg::error_settings_save, {{"error", saved.error()}}));
    }
    settings_ = std::move(*next);
    return settings_;
}

void SettingsStore::set_resume_appids(const std::vector<std::uint32_t>& appids) {
    std::lock_guard lock(mutex_);
    // An unchanged list, order included, costs no write.
    if (settings_.resume_appids == appids) return;
    settings_.resume_appids = appids;
    // encode_settings writes the unknown members last, so a kept value under this key would
    // overwrite the new list.
    settings_.unknown.erase("resume_appids");
    (void)save_settings_file(file_, settings_);
}

std::optional<GameGoal> SettingsStore::goal(std::uint32_t appid) const {
    std::lock_guard lock(mutex_);
    auto it = settings_.games.find(appid);
    if (it == settings_.games.end()) return std::nullopt;
    return it->second;
}

Result<GameGoal> SettingsStore::set_goal(std::uint32_t appid, double target_hours,
                                         std::uint32_t max_idle_minutes) {
    std::lock_guard lock(mutex_);
    Settings next = settings_;
    // The user's own goals replace a "games" member that could not be read.
    next.unknown.erase("games");
    // A kept member is written whenever games has no entry for its key, so without this the old
    // value would return once the goal is removed below.
    next.games_kept.erase(std::to_string(appid));
    GameGoal& goal = next.games[appid];
    goal.target_hours = target_hours;
    goal.max_idle_minutes = max_idle_minutes;
    // Copied now because the erase below may destroy the entry that goal refers to.
    const GameGoal answer = goal;
    if (!goal.any() && goal.idled_minutes <= 0 && goal.unknown.empty()) next.games.erase(appid);
    Status saved = save_settings_file(file_, next);
    if (!saved) return error(tr(Msg::error_settings_save, {{"error", saved.error()}}));
    settings_ = std::move(next);
    return answer;
}

bool SettingsStore::add_idled_minutes(const std::map<std::uint32_t, double>& minutes) {
    std::lock_guard lock(mutex_);
    bool counted = false;
    for (const auto& [appid, add] : minutes) {
        auto it = settings_.games.find(appid);
        // find does not create entries, so games without goals stay out of the file. An add of
        // zero or less is skipped, so the total never goes down here.
        if (it == settings_.games.end() || it->second.max_idle_minutes == 0 || add <= 0) continue;
        it->second.idled_minutes += add;
        counted = true;
    }
    if (counted) (void)save_settings_file(file_, settings_);
    return counted;
}

void SettingsStore::reset() {
    std::lock_guard lock(mutex_);
    // The entry decides whether there is something to remove, so it is read before settings_ is
    // replaced by the defaults.
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
    if (settings_.start_with_system && autostart_) (void)autostart_(false);
    settings_ = Settings{};
}

void SettingsStore::refresh_autostart() {
    std::lock_guard lock(mutex_);
    // Refresh comes before the read, so that the setting reflects the entry as the refresh left
    // it.
    if (autostart_refresh_) autostart_refresh_();
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
}

}  // namespace tw
