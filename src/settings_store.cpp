#include "settings_store.h"

#include <utility>

namespace tw {

SettingsStore::SettingsStore(std::filesystem::path file, AutostartFn autostart,
                             AutostartReadFn autostart_enabled, AutostartRefreshFn refresh)
    : file_(std::move(file)),
      autostart_(std::move(autostart)),
      autostart_enabled_(std::move(autostart_enabled)),
      autostart_refresh_(std::move(refresh)) {
    settings_ = load_settings_file(file_);
}

Settings SettingsStore::get() const {
    std::lock_guard lock(mutex_);
    Settings out = settings_;
    if (autostart_enabled_) out.start_with_system = autostart_enabled_();
    return out;
}

Result<Settings> SettingsStore::apply_page_change(const nlohmann::json& change) {
    std::lock_guard lock(mutex_);
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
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
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
    if (settings_.start_with_system && autostart_) (void)autostart_(false);
    settings_ = Settings{};
}

void SettingsStore::refresh_autostart() {
    std::lock_guard lock(mutex_);
    if (autostart_refresh_) autostart_refresh_();
    if (autostart_enabled_) settings_.start_with_system = autostart_enabled_();
}

}  // namespace tw
