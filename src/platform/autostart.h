// The entry that starts the program with the user's session, with the
// window hidden ("--hidden"). Windows: a value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run; Linux: a desktop entry
// in the XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart). The entry is the one truth about auto-start: the
// program shows what it finds there and changes it only when asked.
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
// "--hidden". Writing it also clears a "disabled" mark that the system's
// start-up settings keep for it (Windows: Task Manager's StartupApproved
// value; Linux: the entry is written whole). Removing an entry that is not
// there succeeds. Error: the system's text, or why exe cannot be named in
// the entry.
Status set_autostart(bool enabled, const std::filesystem::path& exe);

// Whether the system starts the program with the session: the entry is
// there and not disabled (Windows: by Task Manager, StartupApproved\Run;
// Linux: "Hidden=true" or "X-GNOME-Autostart-enabled=false").
bool autostart_enabled();

// At start: an enabled entry that names another program file (the program
// was moved) is written again for exe. A missing or disabled entry, or one
// that already names exe, is left as it is: what the user removed stays
// removed. Error: the system's text.
Status refresh_autostart(const std::filesystem::path& exe);

}  // namespace tw::platform
