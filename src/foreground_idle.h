// "tarn-wick idle" with no copy of the program running: idles the games in
// the foreground, without a window, until Ctrl+C (SIGINT, SIGTERM, the
// console closing), the --for duration, the --until-hours goal, or until
// nothing idles any more. Prints one line per change (the run log's lines:
// started, failed with the reason, stopped by a goal or by the client
// closing). All workers have ended when it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine.h"
#include "subcommands.h"

namespace tw {

struct ForegroundIdleOptions {
    // The engine's options; status_changed and idle_event are the run's own.
    EngineOptions engine;
    // The user asked to end (tests: a stand-in).
    std::function<bool()> stop_requested;
    // Standard output and error.
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    // How often the run looks at the stop request and the goals.
    std::chrono::milliseconds poll{200};
    // How long the end waits for the engine to stop the workers.
    std::chrono::milliseconds stop_wait{15000};
};

// The exit code: kExitDone once idling has ended by the user, the duration
// or the goal; kExitNoSteamClient when no client runs, or it closed and so
// ended idling; kExitNothingIdled when no game could start or the last ones
// failed.
int run_foreground_idle(const IdleRequest& request, ForegroundIdleOptions options);

}  // namespace tw
