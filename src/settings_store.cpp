#include "settings_store.h"

#include <utility>

namespace tw {

SettingsStore::SettingsStore(std::filesystem::path file, AutostartFn autostart)
    : file_(std::move(file)), autostart_(std::move(autostart)) {
    settings_ = load_settings_file(file_);
}

Settings SettingsStore::get() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

Result<Settings> SettingsStore::apply_page_change(const nlohmann::json& change) {
    std::lock_guard lock(mutex_);
    auto next = apply_page_settings(settings_, change);
    if (!next) return next;
    if (next->start_with_system != settings_.start_with_system && autostart_) {
        Status done = autostart_(next->start_with_system);
        if (!done) return error("无法更改开机自启动: " + done.error());
    }
    settings_ = std::move(*next);
    (void)save_settings_file(file_, settings_);
    return settings_;
}

void SettingsStore::set_resume_appids(const std::vector<std::uint32_t>& appids) {
    std::lock_guard lock(mutex_);
    if (settings_.resume_appids == appids) return;
    settings_.resume_appids = appids;
    (void)save_settings_file(file_, settings_);
}

void SettingsStore::reset() {
    std::lock_guard lock(mutex_);
    if (settings_.start_with_system && autostart_) (void)autostart_(false);
    settings_ = Settings{};
}

void SettingsStore::refresh_autostart() {
    std::lock_guard lock(mutex_);
    if (settings_.start_with_system && autostart_) (void)autostart_(true);
}

}  // namespace tw
