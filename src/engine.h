// The idle engine: one task that owns the worker processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "command_queue.h"
#include "idle_minutes.h"
#include "notifications.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "playtime.h"
#include "resume.h"
#include "settings_store.h"
#include "state.h"
#include "steam_api.h"

namespace tw {

struct EngineOptions {
    // The program started as a worker; empty: this program itself.
    std::filesystem::path worker_exe;
    // The watch period of the Steam client and the workers.
    std::chrono::milliseconds tick_period{2000};
    // The settings beyond idling (resume, time limits); empty: all off.
    SettingsHandle settings;
    // Where the play time last read is shown to the page; may be empty.
    std::shared_ptr<PlaytimeCache> playtime;
    // Milliseconds since the Unix epoch, the time stamp of the play time
    // read; empty: now_ms.
    std::function<std::uint64_t()> clock;
    // Milliseconds on a clock that wall-clock changes and sleep do not move,
    // for time limits, the elapsed idle time and the play-time refresh;
    // empty: platform::steady_ms.
    std::function<std::uint64_t()> steady_clock;
    // Looks at the Steam client at start-up, every watch step and before a
    // start or a library read; empty: look_at_steam_client.
    SteamClientWatch steam_client;
    // The minutes idled toward each game's maximum idle time, shared with
    // the page's goal view and the program's exit; empty: the engine keeps
    // its own on the settings and the steady clock.
    std::shared_ptr<IdleMinutes> idle_minutes;
    // The local calendar time, for "按计划挂机"; empty:
    // platform::local_minute_now.
    std::function<LocalMinute()> local_time;
    // How a resume waits for the client to log in and retries its workers.
    ResumeTimings resume_timings;
    // Told on the engine's thread, with no lock held: after every handled
    // message and every watch step that changed the status...
    std::function<void()> status_changed;
    // ... and of every event that stopped idling on its own (the client
    // closed, workers failed, a time limit, a game's goal).
    std::function<void(const IdleEvent&)> idle_event;
};

// The worker table: at most one process per AppID. It belongs to the engine
// loop alone.
using WorkerTable = std::map<std::uint32_t, platform::Process>;

// Starts the engine loop on a detached thread; returns the sender.
CommandSender start_engine(StateHandle state, EngineOptions options = {});

// The engine task: start-up, then messages and ticks one at a time until the
// queue is closed. Dropping the table at the end leaves the workers running;
// each ends by itself once this process has gone.
void engine_loop(StateHandle state, std::shared_ptr<CommandQueue> queue,
                 EngineOptions options = {});

// Terminates every worker and waits for each, empties the table and returns
// the number of entries that it held.
std::size_t kill_all(WorkerTable& table);

}  // namespace tw
