#include "engine.h"

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "data_dir.h"
#include "idle_policy.h"
#include "library.h"
#include "platform/self.h"
#include "platform/worker.h"
#include "steam_api.h"
#include "steam_worker.h"
#include "text.h"

namespace tw {

std::size_t kill_all(WorkerTable& table) {
    std::size_t n = table.size();
    for (auto& [appid, process] : table) process.terminate_and_wait();
    table.clear();
    return n;
}

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

class Engine {
  public:
    Engine(StateHandle state, EngineOptions options)
        : state_(std::move(state)),
          options_(std::move(options)),
          policy_(options_.settings, options_.playtime,
                  options_.clock ? options_.clock : IdlePolicy::Clock(now_ms), {},
                  options_.steady_clock) {}

    void run(CommandQueue& queue) {
        startup();
        auto next_tick = std::chrono::steady_clock::now() + options_.tick_period;
        for (;;) {
            if (std::chrono::steady_clock::now() >= next_tick) {
                if (tick()) changed();
                next_tick += options_.tick_period;
                // Ticks missed during a long message are skipped.
                auto now = std::chrono::steady_clock::now();
                if (next_tick <= now) next_tick = now + options_.tick_period;
                continue;
            }
            Command command;
            switch (queue.pop_until(next_tick, command)) {
                case CommandQueue::Wait::Message:
                    std::visit([this](auto& c) { handle(c); }, command);
                    changed();
                    break;
                case CommandQueue::Wait::Timeout:
                    break;
                case CommandQueue::Wait::Closed:
                    return;
            }
        }
    }

  private:
    void log(std::string message) { push_log(*state_, std::move(message)); }

    void changed() {
        if (options_.status_changed) options_.status_changed();
    }

    void tell(const IdleEvent& event) {
        if (options_.idle_event && !event.games.empty()) options_.idle_event(event);
    }

    template <class F>
    auto locked(F&& f) {
        std::lock_guard lock(state_->mutex);
        return f(state_->inner);
    }

    // The names of these games as the page shows them (the idling list
    // first, then the library), "AppID n" for an unknown one.
    std::vector<std::string> game_names(const std::vector<std::uint32_t>& appids) {
        return locked([&](AppStateInner& s) {
            std::vector<std::string> names;
            for (std::uint32_t appid : appids) {
                names.push_back(name_in(s.app_status.idleApps, appid)
                                    .value_or(name_in(s.app_status.games, appid)
                                                  .value_or("AppID " + std::to_string(appid))));
            }
            return names;
        });
    }

    static std::optional<std::string> name_in(const std::vector<GameInfo>& list,
                                              std::uint32_t appid) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const GameInfo& g) { return g.appid == appid; });
        if (it == list.end() || it->name.empty()) return std::nullopt;
        return it->name;
    }

    void startup() {
        auto folder = steam_path();
        bool running = look_at_steam().running;
        locked([&](AppStateInner& s) {
            s.app_status.steamRunning = running;
            s.app_status.steamPath = folder.value_or(std::string());
        });
        if (!running) {
            log("未检测到 Steam 客户端，请先打开并登录 Steam");
            resume(policy_.at_start(false));
            return;
        }
        const auto steam_folder = path_from_utf8(folder.value_or(std::string()));
        auto games = load_games(steam_folder);
        if (!games) {
            log("读取库存失败: " + games.error());
        } else {
            if (auto line = policy_.fill_playtime(steam_folder, *games)) log(*line);
            locked([&](AppStateInner& s) { s.app_status.games = std::move(*games); });
        }
        auto n = locked([](AppStateInner& s) { return s.app_status.games.size(); });
        log("已检测到 Steam 客户端，游戏 " + std::to_string(n) + " 个");
        resume(policy_.at_start(true));
    }

    // Starts what resume asks for, or says that it waits for the client.
    void resume(std::optional<ResumeStart> start) {
        if (!start) {
            if (std::string waiting = policy_.waiting_log(); !waiting.empty()) log(waiting);
            return;
        }
        log(start->log);
        StartIdle message{std::move(start->appids)};
        resuming_ = true;
        handle(message);
        resuming_ = false;
    }

    void handle(RefreshGames&) {
        auto folder = steam_path();
        if (!is_steam_running()) {
            locked([](AppStateInner& s) { s.app_status.steamRunning = false; });
        }
        log("正在从本地读取游戏库存...");
        const auto steam_folder = path_from_utf8(folder.value_or(std::string()));
        auto games = load_games(steam_folder);
        if (!games) {
            log("读取库存失败: " + games.error());
            return;
        }
        if (auto line = policy_.fill_playtime(steam_folder, *games)) log(*line);
        auto n = games->size();
        locked([&](AppStateInner& s) {
            s.app_status.games = std::move(*games);
            s.app_status.steamRunning = true;
        });
        log("读取到 " + std::to_string(n) + " 个游戏");
    }

    void handle(StartIdle& message) {
        // A worker that has just ended must not pass for a running one: a
        // retry right after a failure starts a new process.
        collect_ended_workers();
        auto folder = steam_path();
        if (!is_steam_running()) {
            log("Steam 客户端未运行，无法挂机");
            locked([](AppStateInner& s) {
                s.app_status.steamRunning = false;
                s.app_status.idleError = "Steam 客户端未运行，请先打开并登录 Steam";
            });
            return;
        }
        std::filesystem::path exe =
            options_.worker_exe.empty() ? platform::own_executable() : options_.worker_exe;
        const std::string folder_text = folder.value_or(std::string());
        auto library = find_steam_api_dll(path_from_utf8(folder_text));
        if (!library) {
            log("未找到 " + std::string(platform::steam_api_file_name()) +
                "（请先安装任意一款 Steam 游戏）");
            log(std::string(platform::steam_api_missing_advice()));
            locked([](AppStateInner& s) {
                s.app_status.idleError = "未找到 Steamworks 库，请先安装任意一款 Steam 游戏";
            });
            return;
        }
        const std::string library_argument = platform::path_argument(*library);
        const std::string pid_text = std::to_string(platform::current_pid());

        std::vector<std::uint32_t> started;
        std::vector<std::string> errors;
        // Steam counts at most 32 games as running: the rest would idle
        // nothing.
        // Workers from an earlier start that this one does not name run on
        // and take their part of the limit first.
        std::vector<std::uint32_t> running;
        for (const auto& [appid, process] : workers_) running.push_back(appid);
        const StartPlan capped = policy_.before_start(message.appids, running, resuming_);
        if (!capped.past_limit_log.empty()) {
            log(capped.past_limit_log);
            errors.push_back(capped.past_limit_log);
        }
        if (capped.left_out > 0) {
            const std::size_t others = std::count_if(running.begin(), running.end(), [&](auto id) {
                return std::find(message.appids.begin(), message.appids.end(), id) ==
                       message.appids.end();
            });
            const std::string text = idle_cap_message(capped.left_out, kMaxIdleGames, others);
            log(text);
            errors.push_back(text);
        }
        for (std::uint32_t appid : capped.appids) {
            if (workers_.count(appid)) {
                started.push_back(appid);
                continue;
            }
            const std::string id = std::to_string(appid);
            auto child = platform::start_process(
                exe, {"--idle-worker", id, folder_text, library_argument, pid_text});
            if (!child) {
                log("AppID " + id + " 启动失败: " + child.error());
                errors.push_back(id + ": " + child.error());
                continue;
            }
            workers_.emplace(appid, std::move(*child));
            started.push_back(appid);
            log("已开始挂机 AppID " + id);
        }

        if (!started.empty()) policy_.session_started(resuming_);
        const std::uint64_t started_at = policy_.session_started_at().value_or(now_ms());
        std::vector<GameInfo> idle_apps;
        locked([&](AppStateInner& s) {
            const auto& games = s.app_status.games;
            for (std::uint32_t appid : started) {
                auto it = std::find_if(games.begin(), games.end(),
                                       [&](const GameInfo& g) { return g.appid == appid; });
                if (it != games.end()) {
                    idle_apps.push_back(*it);
                } else {
                    idle_apps.push_back(
                        GameInfo{appid, "App " + std::to_string(appid), "", 0, true});
                }
            }
        });
        locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            st.idleApps = std::move(idle_apps);
            st.idling = !started.empty();
            if (errors.empty()) {
                st.idleError.reset();
            } else {
                st.idleError = join(errors, "; ");
            }
            if (!started.empty()) st.idleStartedAt = started_at;
        });
        policy_.idling_now(started);
    }

    void handle(StopIdle& message) {
        collect_ended_workers();
        if (!message.appids.empty()) {
            stop_some(message.appids);
            return;
        }
        auto n = kill_all(workers_);
        locked([](AppStateInner& s) {
            auto& st = s.app_status;
            st.idling = false;
            st.idleApps.clear();
            st.idleStartedAt = 0;
            st.idleError.reset();
        });
        policy_.stopped();
        log("已停止全部挂机（" + std::to_string(n) + " 个游戏）");
    }

    // Stops the given games alone; the others idle on.
    void stop_some(const std::vector<std::uint32_t>& appids) {
        for (std::uint32_t appid : appids) {
            auto it = workers_.find(appid);
            if (it == workers_.end()) continue;
            it->second.terminate_and_wait();
            workers_.erase(it);
            log("已停止挂机 AppID " + std::to_string(appid));
        }
        bool idling = false;
        locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            std::erase_if(st.idleApps, [&](const GameInfo& g) { return !workers_.count(g.appid); });
            st.idling = idling = !st.idleApps.empty();
            if (!st.idling) {
                st.idleStartedAt = 0;
                st.idleError.reset();
            }
        });
        if (idling) {
            policy_.idling_now(idle_appids());
        } else {
            policy_.stopped();
        }
    }

    void handle(ClearData&) {
        kill_all(workers_);
        (void)clear_login_data();
        policy_.cleared();
        reset_config(*state_);
        log("本地配置已清除");
    }

    struct SteamLook {
        bool running = false;
        // Every client process of the last look has ended and another runs:
        // the client closed and started again in between (it restarts
        // itself after an update within a second), which ends the workers'
        // connection to it just as a longer absence would.
        bool restarted = false;
    };
    SteamLook look_at_steam() {
        auto now = steam_client_processes();
        SteamLook look;
        look.running = !now.empty();
        look.restarted = look.running && !steam_seen_.empty() &&
                         std::none_of(steam_seen_.begin(), steam_seen_.end(), [&](auto& seen) {
                             return std::find(now.begin(), now.end(), seen) != now.end();
                         });
        steam_seen_ = std::move(now);
        return look;
    }

    // One watch step; true when it may have changed the status. A restart
    // between two steps is taken as the close and the start that two steps
    // would have seen with the client away longer.
    bool tick() {
        const SteamLook look = look_at_steam();
        const bool running = look.running;
        bool was = locked([](AppStateInner& s) { return s.app_status.steamRunning; });
        bool changed = was != running || look.restarted;
        if (was && (!running || look.restarted)) {
            log("检测到 Steam 客户端已关闭，停止挂机");
            const std::vector<std::uint32_t> idled = idle_appids();
            policy_.steam_gone(idled);
            IdleEvent gone;
            gone.kind = IdleEvent::Kind::steam_closed;
            for (auto& name : game_names(idled)) gone.games.push_back({std::move(name), {}});
            kill_all(workers_);
            locked([](AppStateInner& s) {
                auto& st = s.app_status;
                st.steamRunning = false;
                st.idling = false;
                st.idleApps.clear();
                st.idleError = "Steam 客户端已关闭，请重新打开";
            });
            std::string waiting = policy_.waiting_log();
            if (!waiting.empty()) log(waiting);
            gone.resumes = !waiting.empty();
            tell(gone);
        }
        if (running && (!was || look.restarted)) {
            log("检测到 Steam 客户端已启动");
            locked([](AppStateInner& s) { s.app_status.steamRunning = true; });
            if (auto start = policy_.steam_appeared()) resume(std::move(start));
        }
        changed |= collect_ended_workers();
        log_initialised_workers();
        changed |= enforce_time_limits();
        changed |= follow_idle_start();
        if (policy_.playtime_due()) refresh_playtime();
        if (!workers_.empty()) {
            locked([](AppStateInner& s) {
                s.app_status.heartbeatCount += 1;
                s.app_status.lastHeartbeat = now_ms();
            });
        }
        return changed;
    }

    // A worker that has ended by itself (for example because the library
    // could not be initialised) is reported and removed, so that the page
    // never shows a game as idling that is not.
    // True when any had ended.
    bool collect_ended_workers() {
        std::vector<std::pair<std::uint32_t, std::string>> ended;
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto code = it->second.try_wait();
            if (!code) {
                ++it;
                continue;
            }
            it->second.drain_stderr();
            ended.emplace_back(it->first, worker_failure_text(it->second, *code));
            it = workers_.erase(it);
        }
        if (ended.empty()) return false;
        IdleEvent failed;
        failed.kind = IdleEvent::Kind::worker_failed;
        {
            std::vector<std::uint32_t> appids;
            for (const auto& e : ended) appids.push_back(e.first);
            std::vector<std::string> names = game_names(appids);
            for (std::size_t i = 0; i < ended.size(); ++i) {
                failed.games.push_back({std::move(names[i]), ended[i].second});
            }
        }
        std::vector<std::string> entries;
        bool init_failed = false;
        for (const auto& [appid, text] : ended) {
            log("AppID " + std::to_string(appid) + " 挂机进程已退出: " + text);
            entries.push_back(std::to_string(appid) + ": " + text);
            init_failed |= is_init_failure(text);
        }
        if (init_failed && !sandbox_told_) {
            if (auto note = sandboxed_client_note()) {
                log(*note);
                sandbox_told_ = true;
            }
        }
        locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            std::erase_if(st.idleApps, [&](const GameInfo& g) {
                for (const auto& e : ended)
                    if (e.first == g.appid) return true;
                return false;
            });
            std::string joined = join(entries, "; ");
            st.idleError =
                st.idleError && !st.idleError->empty() ? *st.idleError + "; " + joined : joined;
            // Idling shows whether a listed game still has its worker;
            // workers that are no longer listed do not count.
            st.idling = std::any_of(st.idleApps.begin(), st.idleApps.end(),
                                    [&](const GameInfo& g) { return workers_.count(g.appid); });
        });
        policy_.idling_now(idle_appids());
        tell(failed);
        return true;
    }

    // The AppIDs of the listed games that still have their worker.
    std::vector<std::uint32_t> idle_appids() {
        return locked([&](AppStateInner& s) {
            std::vector<std::uint32_t> ids;
            for (const auto& g : s.app_status.idleApps) {
                if (workers_.count(g.appid)) ids.push_back(g.appid);
            }
            return ids;
        });
    }

    // Stops the games whose time limit has come, each with its reason in
    // the log.
    // True when a limit stopped any.
    bool enforce_time_limits() {
        const auto due = policy_.due_stops();
        if (due.appids.empty()) return false;
        const std::vector<std::string> names = game_names(due.appids);
        for (const auto& line : due.log) log(line);
        for (std::uint32_t appid : due.appids) {
            auto it = workers_.find(appid);
            if (it == workers_.end()) continue;
            it->second.terminate_and_wait();
            workers_.erase(it);
        }
        locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            std::erase_if(st.idleApps, [&](const GameInfo& g) { return !workers_.count(g.appid); });
            st.idling = !st.idleApps.empty();
            if (!st.idling) st.idleStartedAt = 0;
        });
        policy_.idling_now(idle_appids());
        for (LimitReason reason : {LimitReason::duration, LimitReason::playtime}) {
            IdleEvent stopped;
            stopped.kind = IdleEvent::Kind::time_limit;
            stopped.reason = reason;
            stopped.limits = due.limits;
            for (std::size_t i = 0; i < due.appids.size(); ++i) {
                if (due.reasons[i] == reason) stopped.games.push_back({names[i], {}});
            }
            tell(stopped);
        }
        return true;
    }

    // The page and the tray show the idle time as now minus idleStartedAt.
    // It is measured on the steady clock: after a wall-clock jump or a
    // sleep the start moves so that the difference stays true.
    // True when it moved.
    bool follow_idle_start() {
        const auto at = policy_.session_started_at();
        if (!at) return false;
        return locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            const std::uint64_t shown = st.idleStartedAt;
            if (!st.idling || (shown > *at ? shown - *at : *at - shown) < kIdleStartSlackMs)
                return false;
            st.idleStartedAt = *at;
            return true;
        });
    }

    // Steam writes play time on its own schedule: read it again and show it.
    void refresh_playtime() {
        const auto steam_folder = path_from_utf8(steam_path().value_or(std::string()));
        std::vector<GameInfo> none;
        if (auto line = policy_.fill_playtime(steam_folder, none)) log(*line);
        const PlaytimeMap& playtime = policy_.playtime();
        locked([&](AppStateInner& s) {
            apply_playtime(s.app_status.games, playtime);
            apply_playtime(s.app_status.idleApps, playtime);
        });
    }

    // Each worker's line that says which entry point initialised the
    // library, once per worker process.
    void log_initialised_workers() {
        for (auto& [appid, worker] : workers_) {
            auto entry = worker_ready_entry(worker.last_stderr_line());
            if (!entry) continue;
            auto [told, fresh] = ready_told_.try_emplace(appid, worker.pid());
            if (!fresh && told->second == worker.pid()) continue;
            told->second = worker.pid();
            log("AppID " + std::to_string(appid) + " 已通过 " + utf8_lenient(*entry) +
                " 初始化 Steamworks");
        }
    }

    // The worker's own error line ("idle worker error: {text}") without its
    // prefix, or the exit code when it wrote none.
    static std::string worker_failure_text(const platform::Process& worker, int code) {
        std::string text = utf8_lenient(worker.last_stderr_line());
        constexpr std::string_view prefix = "idle worker error: ";
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
        if (worker_ready_entry(text)) text.clear();  // it had run, and wrote no error
        if (text.empty()) text = "退出码 " + std::to_string(code);
        return text;
    }

    StateHandle state_;
    EngineOptions options_;
    WorkerTable workers_;
    IdlePolicy policy_;
    // The start being handled is a resume (not the user's own).
    bool resuming_ = false;
    // Differences below this between the shown start and the steady one are
    // the two clocks' rounding, not a jump.
    static constexpr std::uint64_t kIdleStartSlackMs = 2000;
    // The client's processes at the engine's last look.
    std::vector<platform::ProcessStamp> steam_seen_;
    // The worker process (by ID) whose initialisation was logged, per AppID.
    std::map<std::uint32_t, std::uint32_t> ready_told_;
    // The run log has said that the client is sandboxed out of reach.
    bool sandbox_told_ = false;
};

}  // namespace

void engine_loop(StateHandle state, std::shared_ptr<CommandQueue> queue, EngineOptions options) {
    Engine engine(std::move(state), std::move(options));
    engine.run(*queue);
    queue->close_receiver();
}

CommandSender start_engine(StateHandle state, EngineOptions options) {
    auto queue = std::make_shared<CommandQueue>();
    CommandSender tx(queue);
    std::thread(engine_loop, std::move(state), std::move(queue), std::move(options)).detach();
    return tx;
}

}  // namespace tw
