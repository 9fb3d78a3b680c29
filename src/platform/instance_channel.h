// The single-instance channel: a subcommand hands one request line to the
// running copy of the program and gets one answer line back.
// Linux: the method Request(s) → (s) of the interface
// com.tarnwick.app.CommandLine on the running GApplication's object
// (/com/tarnwick/app) on the session bus, whose name the instance owns.
// Windows: the named pipe \\.\pipe\<app id>.<session>.<user SID>, that only
// the current user may open, local clients only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tw::platform {

// The D-Bus interface of the channel (Linux).
inline constexpr const char* kChannelInterface = "com.tarnwick.app.CommandLine";

// nullopt when no copy of the program runs for this user (in this session);
// otherwise its answer, or why it could not be asked. A copy that is still
// starting is waited for a few seconds.
std::optional<Result<std::string>> ask_running_instance(const char* app_id,
                                                        std::string_view request);

}  // namespace tw::platform
