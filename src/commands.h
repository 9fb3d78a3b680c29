// The commands that the page calls, independent of any window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine.h"
#include "idle_minutes.h"
#include "playtime.h"
#include "result.h"
#include "settings_store.h"
#include "state.h"
#include "uninstall.h"

namespace tw {

// What the shell supplies to the commands.
struct CommandContext {
    StateHandle state;
    CommandSender tx;
    // Asks the shell to end the application with the given exit code; may
    // be called from any thread.
    std::function<void(int)> exit_app;
    // Starts the self-removal (tests put a stand-in here).
    std::function<Status()> launch_uninstall = tw::launch_uninstall;
    // Whether a system package installed the program (tests put a stand-in
    // here).
    std::function<std::optional<PackageInstall>()> package_install = tw::package_install;
    // The settings beyond idling and the play time last read; the engine
    // shares both.
    SettingsHandle settings;
    std::shared_ptr<PlaytimeCache> playtime;
    // True while a tray shows the program's icon; empty: always.
    std::function<bool()> tray_available;
    // The minutes idled toward the goals, shared with the engine; empty:
    // the settings' figures alone.
    std::shared_ptr<IdleMinutes> idle_minutes;
    // What get_status's "goalsRevision" numbers: the goals and their
    // progress texts as last seen.
    struct GoalsSeen {
        std::mutex mutex;
        std::string last;
        std::uint64_t revision = 0;
    };
    std::shared_ptr<GoalsSeen> goals_seen = std::make_shared<GoalsSeen>();
};

// Runs the named command with its JSON arguments. A result is the command's
// JSON answer; an error is the text that rejects the page's call (an unknown
// name, a missing or ill-typed argument, or a failing uninstall).
Result<nlohmann::json> handle_command(CommandContext& ctx, const std::string& name,
                                      const nlohmann::json& args);

// get_status answers pre-encoded JSON text so that the shell does not have
// to re-encode the largest answer; handle_command_text returns the JSON text
// of any command's answer.
Result<std::string> handle_command_text(CommandContext& ctx, const std::string& name,
                                        const std::string& args_json);

}  // namespace tw
