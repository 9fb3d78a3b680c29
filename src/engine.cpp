#include "engine.h"

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "data_dir.h"
#include "goals.h"
#include "idle_policy.h"
#include "library.h"
#include "messages.h"
#include "platform/local_time.h"
#include "platform/self.h"
#include "platform/worker.h"
#include "schedule.h"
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
                  options_.steady_clock),
          login_wait_(options_.resume_timings.login_wait),
          retries_(options_.resume_timings) {
        if (!options_.steam_client) options_.steam_client = look_at_steam_client;
        if (!options_.idle_minutes) {
            options_.idle_minutes =
                std::make_shared<IdleMinutes>(options_.settings, options_.steady_clock);
        }
        if (!options_.local_time) options_.local_time = platform::local_minute_now;
    }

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
    // Who started a batch: the user, or resume on its own (at start, or when
    // the client appeared). Only the latter's early init failures are
    // retried.
    enum class Batch { user, resumed };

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

    static SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

    // The names of these games as the page shows them (the idling list
    // first, then the library), "AppID n" for an unknown one.
    std::vector<std::string> game_names(const std::vector<std::uint32_t>& appids) {
        return locked([&](AppStateInner& s) {
            std::vector<std::string> names;
            for (std::uint32_t appid : appids) {
                names.push_back(name_in(listed_, appid)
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

    // What idles has one owner, this engine: the workers, the games of the
    // last start (listed_) and what the user asked to idle (wanted_). The
    // page's idle list, the policy's timed games and the list that a later
    // run resumes are derived from them here, and nowhere else.
    void publish() {
        std::vector<GameInfo> shown;
        std::vector<std::uint32_t> ids;
        for (const auto& g : listed_) {
            if (!workers_.count(g.appid)) continue;
            shown.push_back(g);
            ids.push_back(g.appid);
        }
        locked([&](AppStateInner& s) {
            s.app_status.idling = !shown.empty();
            s.app_status.idleApps = std::move(shown);
        });
        policy_.idling_now(ids);
        options_.idle_minutes->idling_now(ids);
        policy_.remember(wanted_);
    }

    bool idles_anything() const {
        return std::any_of(listed_.begin(), listed_.end(),
                           [&](const GameInfo& g) { return workers_.count(g.appid) > 0; });
    }

    // Reads the library, play time included; true when it was read.
    bool load_library() {
        const auto steam_folder = path_from_utf8(steam_path().value_or(std::string()));
        auto games = load_games(steam_folder);
        if (!games) {
            log(tr(Msg::log_library_failed, {{"error", games.error()}}));
            return false;
        }
        if (auto line = policy_.fill_playtime(steam_folder, *games, active_account_)) log(*line);
        locked([&](AppStateInner& s) { s.app_status.games = std::move(*games); });
        library_loaded_ = true;
        return true;
    }

    std::size_t game_count() {
        return locked([](AppStateInner& s) { return s.app_status.games.size(); });
    }

    void startup() {
        auto folder = steam_path();
        const SteamClientLook look = look_at_steam();
        locked([&](AppStateInner& s) {
            s.app_status.steamRunning = look.running();
            s.app_status.steamPath = folder.value_or(std::string());
        });
        if (!look.running()) {
            log(tr(Msg::log_no_steam_client));
            auto start = policy_.at_start(false);
            wanted_ = policy_.remembered();
            resume(std::move(start), look);
            return;
        }
        load_library();
        log(tr(Msg::log_steam_found, {{"count", game_count()}}));
        auto start = policy_.at_start(true);
        wanted_ = policy_.remembered();
        resume(std::move(start), look);
    }

    // Starts what resume asks for, or says that it waits for the client, or
    // for the running client to log in.
    void resume(std::optional<ResumeStart> start, const SteamClientLook& look) {
        if (!start) {
            if (std::string waiting = policy_.waiting_log(); !waiting.empty()) log(waiting);
            return;
        }
        log(start->log);
        if (look.running() && !look.ready()) {
            log(login_wait_.hold(std::move(*start), steady_now()));
            return;
        }
        start_batch(start->appids, Batch::resumed);
    }

    void handle(RefreshGames&) {
        if (!options_.steam_client().running()) {
            locked([](AppStateInner& s) { s.app_status.steamRunning = false; });
        }
        log(tr(Msg::log_reading_library));
        if (!load_library()) return;
        locked([&](AppStateInner& s) { s.app_status.steamRunning = true; });
        log(tr(Msg::log_games_read, {{"count", game_count()}}));
    }

    void handle(StartIdle& message) { start_batch(message.appids, Batch::user); }

    // What every worker start needs: the program, the Steam folder, the
    // library and this process's ID.
    struct Launch {
        std::filesystem::path exe;
        std::string folder;
        std::string library;
        std::string pid;

        Result<platform::Process> start(std::uint32_t appid) const {
            return platform::start_process(
                exe, {"--idle-worker", std::to_string(appid), folder, library, pid});
        }
    };

    // The launch, or nothing after logging why none can be made (the error
    // the page shows, too).
    std::optional<Launch> prepare_launch() {
        auto folder = steam_path();
        if (!options_.steam_client().running()) {
            log(tr(Msg::log_steam_not_running));
            locked([](AppStateInner& s) {
                s.app_status.steamRunning = false;
                s.app_status.idleError = tr(Msg::error_steam_not_running);
            });
            return std::nullopt;
        }
        Launch launch;
        launch.exe = options_.worker_exe.empty() ? platform::own_executable() : options_.worker_exe;
        launch.folder = folder.value_or(std::string());
        auto library = find_steam_api_dll(path_from_utf8(launch.folder));
        if (!library) {
            log(tr(Msg::log_library_missing, {{"file", platform::steam_api_file_name()}}));
            log(tr(platform::steam_api_missing_advice()));
            locked(
                [](AppStateInner& s) { s.app_status.idleError = tr(Msg::error_library_missing); });
            return std::nullopt;
        }
        launch.library = platform::path_argument(*library);
        launch.pid = std::to_string(platform::current_pid());
        return launch;
    }

    void start_batch(const std::vector<std::uint32_t>& appids, Batch batch) {
        // A worker that has just ended must not pass for a running one: a
        // retry right after a failure starts a new process.
        collect_ended_workers();
        const std::optional<Launch> launch = prepare_launch();
        if (!launch) return;

        std::vector<std::uint32_t> started;
        std::vector<std::string> errors;
        // Steam counts at most 32 games as running: the rest would idle
        // nothing.
        // Workers from an earlier start that this one does not name run on
        // and take their part of the limit first.
        std::vector<std::uint32_t> running;
        for (const auto& [appid, process] : workers_) running.push_back(appid);
        const bool resumed = batch == Batch::resumed;
        const std::vector<std::uint32_t> not_met = without_met_goals(appids, errors);
        const StartPlan capped = policy_.before_start(not_met, running, resumed);
        if (!capped.past_limit_log.empty()) {
            log(capped.past_limit_log);
            errors.push_back(capped.past_limit_log);
        }
        login_wait_.take();
        if (resumed) {
            retries_.begin(capped.appids);
        } else {
            retries_.clear();
        }
        wanted_ = capped.appids;
        if (capped.left_out > 0) {
            const std::size_t others = std::count_if(running.begin(), running.end(), [&](auto id) {
                return std::find(appids.begin(), appids.end(), id) == appids.end();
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
            auto child = launch->start(appid);
            if (!child) {
                log(tr(Msg::log_start_failed, {{"appid", id}, {"error", child.error()}}));
                errors.push_back(id + ": " + child.error());
                continue;
            }
            workers_.emplace(appid, std::move(*child));
            worker_started_[appid] = steady_now();
            started.push_back(appid);
            log(tr(Msg::log_idle_started, {{"appid", id}}));
        }

        if (!started.empty()) policy_.session_started(resumed);
        const std::uint64_t started_at = policy_.session_started_at().value_or(now_ms());
        listed_ = locked([&](AppStateInner& s) {
            std::vector<GameInfo> listed;
            const auto& games = s.app_status.games;
            for (std::uint32_t appid : started) {
                auto it = std::find_if(games.begin(), games.end(),
                                       [&](const GameInfo& g) { return g.appid == appid; });
                if (it != games.end()) {
                    listed.push_back(*it);
                } else {
                    listed.push_back(GameInfo{appid, "App " + std::to_string(appid), "", 0, true});
                }
            }
            return listed;
        });
        locked([&](AppStateInner& s) {
            auto& st = s.app_status;
            if (errors.empty()) {
                st.idleError.reset();
            } else {
                st.idleError = join(errors, "; ");
            }
            if (!started.empty()) st.idleStartedAt = started_at;
        });
        publish();
    }

    void handle(StopIdle& message) {
        collect_ended_workers();
        if (!message.appids.empty()) {
            stop_some(message.appids);
            return;
        }
        auto n = kill_all(workers_);
        worker_started_.clear();
        listed_.clear();
        wanted_.clear();
        retries_.clear();
        login_wait_.take();
        locked([](AppStateInner& s) {
            auto& st = s.app_status;
            st.idleStartedAt = 0;
            st.idleError.reset();
        });
        policy_.stopped();
        publish();
        log(tr(Msg::log_all_stopped, {{"count", n}}));
    }

    // Stops the given games alone; the others idle on. A game the user
    // stops is not resumed later either.
    void stop_some(const std::vector<std::uint32_t>& appids) {
        for (std::uint32_t appid : appids) {
            std::erase(wanted_, appid);
            retries_.forget(appid);
            auto it = workers_.find(appid);
            if (it == workers_.end()) continue;
            it->second.terminate_and_wait();
            workers_.erase(it);
            worker_started_.erase(appid);
            log(tr(Msg::log_idle_stopped, {{"appid", appid}}));
        }
        std::erase_if(listed_, [&](const GameInfo& g) { return !workers_.count(g.appid); });
        if (!idles_anything()) {
            locked([](AppStateInner& s) {
                s.app_status.idleStartedAt = 0;
                s.app_status.idleError.reset();
            });
            policy_.stopped();
        }
        publish();
    }

    // The games of a start whose goal is not met yet. Each game left out
    // gets its run-log line, which the page's error shows too.
    std::vector<std::uint32_t> without_met_goals(const std::vector<std::uint32_t>& appids,
                                                 std::vector<std::string>& errors) {
        std::vector<std::uint32_t> out;
        std::vector<std::uint32_t> told;
        for (std::uint32_t appid : appids) {
            const std::optional<GameGoal> goal = options_.idle_minutes->goal_now(appid);
            const std::optional<GoalKind> met =
                goal ? goal_reached(*goal, policy_.minutes_played(appid), goal->idled_minutes)
                     : std::nullopt;
            if (!met) {
                out.push_back(appid);
                continue;
            }
            if (std::find(told.begin(), told.end(), appid) != told.end()) continue;
            told.push_back(appid);
            std::string line = goal_message(*met, *goal, game_names({appid}).front(), true);
            log(line);
            errors.push_back(std::move(line));
        }
        return out;
    }

    // Stops each idling game that has reached its own goal, the others
    // idling on; a stopped game is not resumed either. True when any
    // stopped.
    bool enforce_goals() {
        std::vector<std::uint32_t> reached;
        std::vector<std::string> lines;
        for (const auto& g : listed_) {
            if (!workers_.count(g.appid) ||
                std::find(reached.begin(), reached.end(), g.appid) != reached.end())
                continue;
            const std::optional<GameGoal> goal = options_.idle_minutes->goal_now(g.appid);
            if (!goal || !goal->any()) continue;
            const std::uint64_t played = policy_.minutes_played(g.appid);
            options_.idle_minutes->set_played(g.appid, played);
            const auto met = goal_reached(*goal, played, goal->idled_minutes);
            if (!met) continue;
            reached.push_back(g.appid);
            lines.push_back(goal_message(*met, *goal, game_names({g.appid}).front(), false));
        }
        if (reached.empty()) return false;
        IdleEvent event;
        event.kind = IdleEvent::Kind::goal_reached;
        const std::vector<std::string> names = game_names(reached);
        for (std::size_t i = 0; i < reached.size(); ++i) {
            log(lines[i]);
            event.games.push_back({names[i], lines[i]});
            auto it = workers_.find(reached[i]);
            it->second.terminate_and_wait();
            workers_.erase(it);
            worker_started_.erase(reached[i]);
            retries_.forget(reached[i]);
        }
        auto stopped = [&](std::uint32_t appid) {
            return std::find(reached.begin(), reached.end(), appid) != reached.end();
        };
        std::erase_if(listed_, [&](const GameInfo& g) { return stopped(g.appid); });
        std::erase_if(wanted_, stopped);
        publish();
        if (!idles_anything()) locked([](AppStateInner& s) { s.app_status.idleStartedAt = 0; });
        tell(event);
        return true;
    }

    // "按计划挂机": at every new local minute, the edges of the windows. A
    // window's start starts the saved selection as the tray's "开始挂机"
    // does; its end stops idling, whoever started it. True when the status
    // may have changed.
    bool follow_schedule(const SteamClientLook& look) {
        const Settings s = options_.settings ? options_.settings->get() : Settings{};
        if (!s.schedule_enabled) {
            schedule_.reset();
            last_local_.reset();
            schedule_waiting_ = false;
            return false;
        }
        const LocalMinute now = options_.local_time();
        if (last_local_ == now) return false;
        last_local_ = now;
        switch (schedule_.look(s.schedule_windows, now)) {
            case ScheduleEdge::start:
                log(tr(Msg::log_schedule_start));
                return start_on_schedule(look);
            case ScheduleEdge::stop:
                return stop_on_schedule();
            case ScheduleEdge::none:
                return false;
        }
        return false;
    }

    // The saved selection, as the tray's "开始挂机" starts it, once the
    // client runs and has logged in. Games idling already go on alone.
    bool start_on_schedule(const SteamClientLook& look) {
        schedule_waiting_ = false;
        if (idles_anything()) {
            log(tr(Msg::log_schedule_already_idling));
            return false;
        }
        const std::vector<std::uint32_t> selected =
            locked([](AppStateInner& s) { return s.config.selected; });
        if (selected.empty()) {
            log(tr(Msg::log_select_first));
            return true;
        }
        if (!look.running()) {
            schedule_waiting_ = true;
            log(tr(Msg::log_schedule_waiting, {{"count", selected.size()}}));
            return true;
        }
        if (!look.ready()) {
            log(login_wait_.hold(ResumeStart{selected, {}}, steady_now()));
            return true;
        }
        start_batch(selected, Batch::user);
        return true;
    }

    bool stop_on_schedule() {
        schedule_waiting_ = false;
        login_wait_.take();
        if (!idles_anything()) {
            log(tr(Msg::log_schedule_end));
            return false;
        }
        log(tr(Msg::log_schedule_end_stop));
        StopIdle all;
        handle(all);
        return true;
    }

    // The idle fields keep showing what they showed until the next start,
    // stop or client close; nothing is remembered for resume any more.
    void handle(ClearData&) {
        kill_all(workers_);
        worker_started_.clear();
        wanted_.clear();
        retries_.clear();
        login_wait_.take();
        (void)clear_login_data();
        policy_.cleared();
        reset_config(*state_);
        log(tr(Msg::log_data_cleared));
    }

    struct SteamLook : SteamClientLook {
        // Every client process of the last look has ended and another runs:
        // the client closed and started again in between (it restarts
        // itself after an update within a second), which ends the workers'
        // connection to it just as a longer absence would.
        bool restarted = false;
    };
    SteamLook look_at_steam() {
        SteamLook look;
        static_cast<SteamClientLook&>(look) = options_.steam_client();
        const auto& now = look.processes;
        look.restarted = look.running() && !steam_seen_.empty() &&
                         std::none_of(steam_seen_.begin(), steam_seen_.end(), [&](auto& seen) {
                             return std::find(now.begin(), now.end(), seen) != now.end();
                         });
        steam_seen_ = now;
        if (look.session.active_account) active_account_ = look.session.active_account;
        return look;
    }

    // One watch step; true when it may have changed the status. A restart
    // between two steps is taken as the close and the start that two steps
    // would have seen with the client away longer.
    bool tick() {
        const SteamLook look = look_at_steam();
        const bool running = look.running();
        bool was = locked([](AppStateInner& s) { return s.app_status.steamRunning; });
        bool changed = was != running || look.restarted;
        if (was && (!running || look.restarted)) {
            client_gone();
        }
        if (running && (!was || look.restarted)) {
            log(tr(Msg::log_steam_started));
            locked([](AppStateInner& s) { s.app_status.steamRunning = true; });
            // The program may have started before the client: its library
            // is read now. Otherwise the play time, which the client may
            // have written meanwhile.
            if (!library_loaded_) {
                if (load_library()) log(tr(Msg::log_games_read, {{"count", game_count()}}));
            } else {
                refresh_playtime();
            }
            if (auto start = policy_.steam_appeared()) resume(std::move(start), look);
            // A window began while the client was away: its start comes now.
            if (schedule_waiting_) start_on_schedule(look);
        }
        if (running && login_wait_.waiting()) {
            if (auto start = login_wait_.due(look.ready(), steady_now())) {
                start_batch(start->appids, Batch::resumed);
                changed = true;
            }
        }
        changed |= collect_ended_workers();
        log_initialised_workers();
        changed |= start_retries();
        changed |= enforce_time_limits();
        changed |= enforce_goals();
        changed |= follow_schedule(look);
        options_.idle_minutes->save_due();
        changed |= follow_idle_start();
        if (idles_anything() && policy_.playtime_due()) refresh_playtime();
        if (!workers_.empty()) {
            locked([](AppStateInner& s) {
                s.app_status.heartbeatCount += 1;
                s.app_status.lastHeartbeat = now_ms();
            });
        }
        return changed;
    }

    void client_gone() {
        log(tr(Msg::log_steam_closed));
        std::vector<std::uint32_t> idled;
        for (const auto& g : listed_)
            if (workers_.count(g.appid)) idled.push_back(g.appid);
        // What the user asked to idle comes back with the client, games that
        // were still starting or waiting for a retry included.
        if (auto held = login_wait_.take()) wanted_ = held->appids;
        policy_.steam_gone(wanted_);
        IdleEvent gone;
        gone.kind = IdleEvent::Kind::steam_closed;
        for (auto& name : game_names(idled)) gone.games.push_back({std::move(name), {}});
        kill_all(workers_);
        worker_started_.clear();
        listed_.clear();
        retries_.clear();
        locked([](AppStateInner& s) {
            auto& st = s.app_status;
            st.steamRunning = false;
            st.idleError = tr(Msg::error_steam_closed);
        });
        publish();
        std::string waiting = policy_.waiting_log();
        if (!waiting.empty()) log(waiting);
        gone.resumes = !waiting.empty();
        tell(gone);
    }

    // A worker that has ended by itself (for example because the library
    // could not be initialised) is reported and removed, so that the page
    // never shows a game as idling that is not. A resumed game whose worker
    // met a client not ready yet is started again later instead.
    // True when any had ended.
    bool collect_ended_workers() {
        std::vector<std::pair<std::uint32_t, std::string>> ended;
        const SteadyTime now = steady_now();
        bool any_ended = false;
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto code = it->second.try_wait();
            if (!code) {
                ++it;
                continue;
            }
            it->second.drain_stderr();
            any_ended = true;
            const std::uint32_t appid = it->first;
            std::string text = worker_failure_text(it->second, *code);
            const SteadyTime started = worker_started_[appid];
            worker_started_.erase(appid);
            it = workers_.erase(it);
            ResumeRetries::Verdict verdict;
            if (is_init_failure(text)) verdict = retries_.init_failed(appid, started, now);
            const std::string id = std::to_string(appid);
            if (verdict.kind == ResumeRetries::Verdict::retry) {
                log(tr(Msg::log_init_retry, {{"appid", id},
                                             {"seconds", (verdict.after.count() + 999) / 1000},
                                             {"attempt", verdict.attempt},
                                             {"error", text}}));
                continue;
            }
            if (verdict.kind == ResumeRetries::Verdict::give_up) {
                log(tr(Msg::log_init_gave_up,
                       {{"appid", id}, {"attempts", verdict.attempt}, {"error", text}}));
            } else {
                log(tr(Msg::log_worker_exited, {{"appid", id}, {"error", text}}));
            }
            ended.emplace_back(appid, std::move(text));
        }
        if (!any_ended) return false;
        if (ended.empty()) {  // all to be retried
            publish();
            return true;
        }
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
            std::string joined = join(entries, "; ");
            st.idleError =
                st.idleError && !st.idleError->empty() ? *st.idleError + "; " + joined : joined;
        });
        publish();
        tell(failed);
        return true;
    }

    // Starts again the resumed games whose retry is due. True when any was.
    bool start_retries() {
        std::vector<std::uint32_t> due = retries_.due(steady_now());
        if (due.empty()) return false;
        std::optional<Launch> launch = prepare_launch();
        if (!launch) {
            retries_.clear();
            return true;
        }
        for (std::uint32_t appid : due) {
            if (workers_.count(appid)) continue;
            const std::string id = std::to_string(appid);
            auto child = launch->start(appid);
            if (!child) {
                log(tr(Msg::log_start_failed, {{"appid", id}, {"error", child.error()}}));
                continue;
            }
            workers_.emplace(appid, std::move(*child));
            worker_started_[appid] = steady_now();
            log(tr(Msg::log_idle_restarted, {{"appid", id}}));
        }
        publish();
        return true;
    }

    // Stops the games whose time limit has come, each with its reason in
    // the log. They are no longer resumed either.
    // True when a limit stopped any.
    bool enforce_time_limits() {
        const auto due = policy_.due_stops();
        if (due.appids.empty()) return false;
        const std::vector<std::string> names = game_names(due.appids);
        for (const auto& line : due.log) log(line);
        auto stopped = [&](std::uint32_t appid) {
            return std::find(due.appids.begin(), due.appids.end(), appid) != due.appids.end();
        };
        for (std::uint32_t appid : due.appids) {
            auto it = workers_.find(appid);
            if (it == workers_.end()) continue;
            it->second.terminate_and_wait();
            workers_.erase(it);
            worker_started_.erase(appid);
        }
        std::erase_if(listed_, [&](const GameInfo& g) { return stopped(g.appid); });
        std::erase_if(wanted_, stopped);
        publish();
        if (!idles_anything()) locked([](AppStateInner& s) { s.app_status.idleStartedAt = 0; });
        for (LimitReason reason : {LimitReason::duration, LimitReason::playtime}) {
            IdleEvent event;
            event.kind = IdleEvent::Kind::time_limit;
            event.reason = reason;
            event.limits = due.limits;
            for (std::size_t i = 0; i < due.appids.size(); ++i) {
                if (due.reasons[i] == reason) event.games.push_back({names[i], {}});
            }
            tell(event);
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
        if (auto line = policy_.fill_playtime(steam_folder, none, active_account_)) log(*line);
        const PlaytimeMap& playtime = policy_.playtime();
        apply_playtime(listed_, playtime);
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
            log(tr(Msg::log_worker_ready, {{"appid", appid}, {"entry", utf8_lenient(*entry)}}));
        }
    }

    // The worker's own error line ("idle worker error: {text}") without its
    // prefix, or the exit code when it wrote none.
    static std::string worker_failure_text(const platform::Process& worker, int code) {
        std::string text = utf8_lenient(worker.last_stderr_line());
        constexpr std::string_view prefix = "idle worker error: ";
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
        if (worker_ready_entry(text)) text.clear();  // it had run, and wrote no error
        if (text.empty()) text = tr(Msg::worker_exit_code, {{"code", code}});
        return text;
    }

    StateHandle state_;
    EngineOptions options_;
    WorkerTable workers_;
    // When each worker of the table started.
    std::map<std::uint32_t, SteadyTime> worker_started_;
    // The games of the last start, in its order (an AppID given twice is
    // listed twice); those with a worker are the idle list.
    std::vector<GameInfo> listed_;
    // What the user last asked to idle, as capped: a later run resumes it.
    // Only the user's start or stop, a time limit and "清除本地设置" change it.
    std::vector<std::uint32_t> wanted_;
    IdlePolicy policy_;
    LoginWait login_wait_;
    ResumeRetries retries_;
    // A library read has succeeded in this run.
    bool library_loaded_ = false;
    // Differences below this between the shown start and the steady one are
    // the two clocks' rounding, not a jump.
    static constexpr std::uint64_t kIdleStartSlackMs = 2000;
    // The client's processes at the engine's last look.
    std::vector<platform::ProcessStamp> steam_seen_;
    // The account logged in to the client when last known: its play time is
    // the one read.
    std::optional<std::uint32_t> active_account_;
    // The worker process (by ID) whose initialisation was logged, per AppID.
    std::map<std::uint32_t, std::uint32_t> ready_told_;
    // The run log has said that the client is sandboxed out of reach.
    bool sandbox_told_ = false;
    // "按计划挂机": the edges of the windows, the local minute last looked
    // at, and a window's start that waits for the client to appear.
    ScheduleWatch schedule_;
    std::optional<LocalMinute> last_local_;
    bool schedule_waiting_ = false;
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
