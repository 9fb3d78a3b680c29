// Loading and running the platform's window shell.
#pragma once

#include "result.h"
#include "shell/shell_api.h"

namespace tw::platform {

// True when the process was started by a WebDriver (the WebKit driver puts
// WEBKIT_INSPECTOR_SERVER into its environment): automation is then allowed
// and the single-instance guard stays off.
bool under_automation();

// Asks an already running instance with this application id to show its
// window, before any GUI library is loaded. True when one took this start
// over; false when none answered (the shell's own guard still runs after).
// Without show (a start into the tray) the running instance is only looked
// for, never asked to show anything.
bool hand_over_to_running_instance(const char* app_id, bool show);

// Loads the window shell and runs it until the application ends. The result
// is the exit code that the shell returned. The error is the complete
// message for the user: "cannot start the window: ..." when the shell cannot
// be loaded, "cannot run the application: ..." with the shell's own error
// text when it fails to build or run.
Result<int> run_shell(const tw_shell_config& config, const tw_shell_callbacks& callbacks);

}  // namespace tw::platform
