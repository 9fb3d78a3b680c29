// The live settings, shared by the page's commands and the engine: one
// mutex, settings.json rewritten on every change, and the auto-start entry
// kept in step with its setting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "settings.h"

namespace tw {

class SettingsStore {
  public:
    // Adds or removes the auto-start entry.
    using AutostartFn = std::function<Status(bool enabled)>;

    // Loads file (the defaults when it is missing or damaged). A damaged
    // file is moved aside to "settings.json.broken" (replacing an older
    // copy), so that the next save does not replace what the user may
    // still want from it.
    SettingsStore(std::filesystem::path file, AutostartFn autostart);

    Settings get() const;

    // The run-log line about a damaged file found at start, once.
    std::optional<std::string> take_load_note();

    // The page's change (see apply_page_settings). A change of
    // start_with_system writes or removes the entry first; when that fails
    // nothing changes and the error text is returned. So too when the file
    // cannot be written: the entry goes back as it was.
    Result<Settings> apply_page_change(const nlohmann::json& change);

    // The games idling now, remembered for resume (saved when it changed).
    void set_resume_appids(const std::vector<std::uint32_t>& appids);

    // After "清除本地设置": the defaults, and no auto-start entry. The file
    // went with the data folder and is written again at the next change.
    void reset();

    // At start: an enabled entry is written again, so that it names this
    // copy of the program even after the program was moved.
    void refresh_autostart();

  private:
    mutable std::mutex mutex_;
    std::filesystem::path file_;
    AutostartFn autostart_;
    Settings settings_;
    std::optional<std::string> load_note_;
};

using SettingsHandle = std::shared_ptr<SettingsStore>;

}  // namespace tw
