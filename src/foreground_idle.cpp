/*
 * Runs one idle request from start to finish on the calling thread and turns the way it ended into
 * an exit code. It waits for a logged-in Steam client, then starts the engine on its own thread
 * and steers it only by sending messages. The engine's callbacks set flags in a shared Signals and
 * wake the loop, which prints new log lines, takes a snapshot of the state and checks the stop
 * request and the goals. Every way out of that loop leads to one final StopIdle, whose log line is
 * awaited before returning.
 */
#include "foreground_idle.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "command_goals.h"
#include "config.h"
#include "messages.h"
#include "state.h"
#include "steam_api.h"

namespace tw {

namespace {

// What the engine's thread tells the run.
struct Signals {
    // Guards the three flags. The run clears changed after each wait, while the other two stay set
    // once raised.
    std::mutex mutex;
    std::condition_variable wake;
    bool changed = false;
    bool client_closed = false;
    bool workers_failed = false;
};

std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Prints the run-log lines appended since the last call.
class LogPrinter {
  public:
    LogPrinter(SharedState& state, const std::function<void(std::string_view)>& out)
        : state_(state), out_(out) {}

    // The lines printed, for the caller to look for one.
    std::vector<std::string> print_new() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(state_.mutex);
            const auto& logs = state_.inner.app_status.logs;
            // The unseen lines are the last ones in logs: with seen_ 10 and log_lines 13, the last
            // three. The cap by logs.size() keeps the start index from wrapping below zero when
            // fewer lines are held than were appended.
            const std::uint64_t fresh =
                std::min<std::uint64_t>(state_.log_lines - seen_, logs.size());
            for (std::size_t i = logs.size() - fresh; i < logs.size(); ++i)
                lines.push_back(logs[i].message);
            seen_ = state_.log_lines;
        }
        // Printed after the lock is released, so slow output does not hold up other users of the
        // state.
        for (const auto& line : lines) out_(line + "\n");
        return lines;
    }

  private:
    SharedState& state_;
    const std::function<void(std::string_view)>& out_;
    std::uint64_t seen_ = 0;
};

}  // namespace

int run_foreground_idle(const IdleRequest& request, ForegroundIdleOptions options) {
    EngineOptions engine = options.engine;
    if (!engine.steam_client) engine.steam_client = look_at_steam_client;
    SteamClientLook look = engine.steam_client();
    if (!look.running()) {
        options.err("tarn-wick: " + tr(Msg::error_steam_not_running) + "\n");
        return kExitNoSteamClient;
    }
    // Waiting for the client to log in, as a start from the tray does.
    if (!look.ready()) {
        options.out(tr(Msg::cli_waiting_login) + "\n");
        while (!look.ready()) {
            if (options.stop_requested()) return kExitDone;
            std::this_thread::sleep_for(options.poll);
            look = engine.steam_client();
            if (!look.running()) {
                options.err("tarn-wick: " + tr(Msg::cli_steam_closed) + "\n");
                return kExitNoSteamClient;
            }
        }
    }

    // A state of its own: nothing of the window's configuration, resume
    // list or settings is read or written by this run.
    StateHandle state = make_state(Config{});
    // Shared ownership, because the engine's detached thread may still call the callbacks after
    // this function has returned.
    auto signals = std::make_shared<Signals>();
    engine.settings = nullptr;
    // The goals below read the same cache that the engine is given.
    if (!engine.playtime) engine.playtime = std::make_shared<PlaytimeCache>();
    auto playtime = engine.playtime;
    engine.status_changed = [signals] {
        std::lock_guard lock(signals->mutex);
        signals->changed = true;
        signals->wake.notify_all();
    };
    engine.idle_event = [signals](const IdleEvent& event) {
        std::lock_guard lock(signals->mutex);
        if (event.kind == IdleEvent::Kind::steam_closed) signals->client_closed = true;
        if (event.kind == IdleEvent::Kind::worker_failed) signals->workers_failed = true;
        signals->changed = true;
        signals->wake.notify_all();
    };
    CommandSender tx = start_engine(state, engine);
    LogPrinter printer(*state, options.out);
    CommandGoals goals;
    goals.set(request, steady_ms());
    tx.send(StartIdle{request.appids});

    // Until the start has been handled: the engine then idles something or
    // says why not.
    bool started = false;
    enum class End { user, goals, by_itself } end = End::by_itself;
    for (;;) {
        {
            std::unique_lock lock(signals->mutex);
            // The predicate catches a change signalled before the wait began, and the timeout lets
            // the stop request and the goals be checked even when the engine is quiet.
            signals->wake.wait_for(lock, options.poll, [&] { return signals->changed; });
            signals->changed = false;
        }
        printer.print_new();
        const AppStatus status = snapshot(*state);
        if (!started) started = status.idling || status.idleError.has_value();
        // Checked before started, so the user can end the run while the start is still pending.
        if (options.stop_requested()) {
            end = End::user;
            break;
        }
        if (!started) continue;
        if (!status.idling) break;
        const auto due = goals.due(status.idleApps, playtime->playtime(), steady_ms());
        if (!due.empty()) {
            std::vector<std::uint32_t> ids;
            for (const auto& stop : due) {
                push_log(*state, stop.log);
                ids.push_back(stop.appid);
            }
            // When every idling game is due, the final StopIdle covers them all. With two of three
            // due, only those two are stopped and the loop goes on.
            if (ids.size() == status.idleApps.size()) {
                end = End::goals;
                printer.print_new();
                break;
            }
            tx.send(StopIdle{ids});
        }
    }

    // Every worker ends with the run: the engine stops them and says so.
    tx.send(StopIdle{});
    const auto deadline = std::chrono::steady_clock::now() + options.stop_wait;
    // The engine's line for it, up to where the count goes.
    const std::string all_stopped = tr(Msg::log_all_stopped);
    // Without a brace, find gives npos and the whole text becomes the prefix.
    const std::string_view all_stopped_prefix =
        std::string_view(all_stopped).substr(0, all_stopped.find('{'));
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock lock(signals->mutex);
            signals->wake.wait_for(lock, options.poll, [&] { return signals->changed; });
            signals->changed = false;
        }
        for (const auto& line : printer.print_new())
            if (line.starts_with(all_stopped_prefix)) stopped = true;
    }
    // A timeout is only reported; the exit code still follows from how idling ended.
    if (!stopped) options.err("tarn-wick: " + tr(Msg::cli_idle_not_ended) + "\n");

    if (end != End::by_itself) return kExitDone;
    std::lock_guard lock(signals->mutex);
    if (signals->client_closed) return kExitNoSteamClient;
    return kExitNothingIdled;
}

}  // namespace tw
