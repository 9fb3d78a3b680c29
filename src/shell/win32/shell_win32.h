// The Windows window shell (Win32 window, WebView2 page, tray, single
// instance), linked into the program. The platform layer calls these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "shell/shell_api.h"

namespace tw::shell::win32 {

// Runs the shell until the application ends; the same contract as the
// shell module entry (tw_shell_run_fn) of shell_api.h.
int run(const tw_shell_config* config, const tw_shell_callbacks* callbacks, tw_shell_sink error,
        void* error_ctx);

// True when a running instance with this application id took this start
// over (its window is shown; without show only found running). False when
// none runs or none answered.
bool hand_over_to_running_instance(const char* app_id, bool show);

// The client end of the single-instance channel (platform/instance_channel.h).
std::optional<Result<std::string>> ask_running_instance(const char* app_id,
                                                        std::string_view request);

}  // namespace tw::shell::win32
