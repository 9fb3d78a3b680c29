// The entry that starts the program with the user's session, with the
// window hidden ("--hidden"). Windows: a value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run; Linux: a desktop entry
// in the XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart).
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace tw::platform {

// The name of the Run value. The uninstall script and the installer remove
// a value of this name; keep them in step.
inline constexpr std::string_view kAutostartRunValue = "Tarn Wick";
// The desktop entry's file name (the application identifier), which the
// Linux uninstall script removes.
inline constexpr std::string_view kAutostartDesktopFile = "com.tarnwick.app.desktop";

// Writes (replacing an older one) or removes the entry that starts exe with
// "--hidden". Removing an entry that is not there succeeds. Error: the
// system's text, or why exe cannot be named in the entry.
Status set_autostart(bool enabled, const std::filesystem::path& exe);

// Whether the entry is there.
bool autostart_enabled();

}  // namespace tw::platform
