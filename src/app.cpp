#include "app.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "channel_requests.h"
#include "cli_protocol.h"
#include "config.h"
#include "data_dir.h"
#include "engine.h"
#include "messages.h"
#include "platform/autostart.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/self.h"
#include "platform/shell_host.h"
#include "settings.h"
#include "settings_store.h"
#include "state.h"
#include "steam_api.h"
#include "text.h"

namespace tw {

namespace {

constexpr const char* kTrayStart = "start";
constexpr const char* kTrayStop = "stop";
constexpr const char* kTrayShow = "show";
constexpr const char* kTrayQuit = "quit";

void append_to(void* ctx, const char* text, size_t len) {
    static_cast<std::string*>(ctx)->append(text, len);
}

Application& self(void* user) {
    return *static_cast<Application*>(user);
}

std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// What the tray shows, read from the shared state. "开始挂机" starts the
// configuration's selection: the status record keeps its own copy, which
// "清除本地设置" does not empty.
TrayFacts read_tray_facts(SharedState& state) {
    std::lock_guard lock(state.mutex);
    const AppStatus& s = state.inner.app_status;
    return TrayFacts{s.idling, s.idleApps.size(), s.idleStartedAt,
                     state.inner.config.selected.size()};
}

}  // namespace

// What the engine's thread and the status clock share with the application:
// the idle events not yet shown, and the way to the shell's main thread.
struct Application::Mailbox {
    std::mutex mutex;
    Application* app = nullptr;         // empty once the application is gone
    const tw_shell_ops* ops = nullptr;  // empty before start-up and after the shell
    std::vector<IdleEvent> events;
    bool posted = false;  // a call to the main thread is on its way
    // What the tray shows now: a status change that leaves these alone (a
    // heartbeat, a play-time read) does not wake the main thread.
    std::optional<TrayFacts> shown_facts;
    // When the tray's tooltip moves on next by itself (ms since the Unix
    // epoch); 0: not before the status changes.
    std::uint64_t clock_due = 0;
    std::condition_variable clock_wake;

    // Any thread: asks for update_from_engine on the main thread (once,
    // however often it is asked before that runs).
    static void post(const std::shared_ptr<Mailbox>& box) {
        std::lock_guard lock(box->mutex);
        post_locked(box);
    }

    static void post_locked(const std::shared_ptr<Mailbox>& box) {
        if (box->app == nullptr || box->ops == nullptr || box->posted) return;
        box->posted = true;
        box->ops->run_on_main(box->ops->shell, deliver, new std::shared_ptr<Mailbox>(box));
    }

    // The engine's thread: the status changed somewhere; the tray only
    // hears of it when what it shows changed.
    static void status_changed(const std::shared_ptr<Mailbox>& box, SharedState& state) {
        const TrayFacts facts = read_tray_facts(state);
        std::lock_guard lock(box->mutex);
        if (box->shown_facts == facts && box->events.empty()) return;
        post_locked(box);
    }

    static void deliver(void* ctx) {
        const std::unique_ptr<std::shared_ptr<Mailbox>> held(
            static_cast<std::shared_ptr<Mailbox>*>(ctx));
        Mailbox& box = **held;
        Application* app = nullptr;
        {
            std::lock_guard lock(box.mutex);
            box.posted = false;
            app = box.app;
        }
        if (app != nullptr) app->update_from_engine();
    }

    // The status clock: sleeps until the tooltip's next minute, or for good
    // while nothing idles; ends with the application.
    static void run_clock(const std::shared_ptr<Mailbox>& box) {
        std::unique_lock lock(box->mutex);
        while (box->app != nullptr) {
            if (box->clock_due == 0) {
                box->clock_wake.wait(lock);
                continue;
            }
            const std::chrono::system_clock::time_point due{
                std::chrono::milliseconds(box->clock_due)};
            if (box->clock_wake.wait_until(lock, due) == std::cv_status::timeout &&
                box->clock_due != 0 && now_ms() >= box->clock_due) {
                box->clock_due = 0;
                post_locked(box);
            }
        }
    }

    // Runs fn on the application on the main thread after delay (one
    // short-lived thread); nothing once the application is gone.
    static void after(const std::shared_ptr<Mailbox>& box, std::chrono::milliseconds delay,
                      void (Application::*fn)()) {
        struct Call {
            std::shared_ptr<Mailbox> box;
            void (Application::*fn)();
        };
        std::thread([box, delay, fn] {
            std::this_thread::sleep_for(delay);
            std::lock_guard lock(box->mutex);
            if (box->app == nullptr || box->ops == nullptr) return;
            box->ops->run_on_main(
                box->ops->shell,
                [](void* ctx) {
                    const std::unique_ptr<Call> call(static_cast<Call*>(ctx));
                    Application* app = nullptr;
                    {
                        std::lock_guard lock(call->box->mutex);
                        app = call->box->app;
                    }
                    if (app != nullptr) (app->*(call->fn))();
                },
                new Call{box, fn});
        }).detach();
    }
};

Application::Application(AppStartOptions options)
    : options_(options), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->app = this;
}

Application::~Application() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->app = nullptr;
    mailbox_->ops = nullptr;
    mailbox_->clock_wake.notify_all();
}

void Application::shell_ended() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->ops = nullptr;
}

tw_shell_config shell_config(bool automation) {
    tw_shell_config c{};
    c.abi_version = TW_SHELL_ABI_VERSION;
    c.app_id = "com.tarnwick.app";
    c.product_name = "Tarn Wick";
    c.version = "1.0.0";
    c.window_label = "main";
    c.window_title = "Tarn Wick";  // run() gives it in the program's language
    c.width = 1120;
    c.height = 760;
    c.min_width = 900;
    c.min_height = 600;
    c.automation = automation ? 1 : 0;
    return c;
}

void show_window(const tw_shell_ops& ops) {
    ops.show_window(ops.shell);
    ops.focus_window(ops.shell);
}

tw_shell_callbacks Application::callbacks() {
    tw_shell_callbacks cb{};
    cb.user = this;
    cb.startup = [](void* user, const tw_shell_ops* ops) -> int {
        return self(user).startup(*ops).ok() ? 0 : 1;
    };
    cb.invoke = [](void* user, const char* name, const char* args, tw_shell_sink reply,
                   void* reply_ctx) -> int {
        Result<std::string> answer = self(user).invoke(name, args);
        const std::string& text = answer.ok() ? answer.value() : answer.error();
        reply(reply_ctx, text.data(), text.size());
        return answer.ok() ? 1 : 0;
    };
    cb.second_instance = [](void* user) { self(user).on_second_instance(); };
    cb.tray_menu = [](void* user, const char* id) { self(user).on_tray_menu(id); };
    cb.close_requested = [](void* user) -> int { return self(user).on_close_requested() ? 1 : 0; };
    cb.channel_request = [](void* user, const char* request, size_t len, tw_shell_sink reply,
                            void* reply_ctx) {
        const std::string answer = self(user).on_channel_request(std::string_view(request, len));
        reply(reply_ctx, answer.data(), answer.size());
    };
    return cb;
}

Status Application::startup(const tw_shell_ops& ops) {
    ops_ = &ops;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->ops = &ops;
    }
    // 1. Cover images lie in the Steam folder: admit it to the local-file
    //    protocol. Without a Steam folder the allow list stays empty; a
    //    failure to add it only costs the covers.
    if (std::optional<std::string> steam = steam_path()) {
        (void)ops.allow_asset_root(ops.shell, steam->c_str());
    }
    // 2.-4. Configuration (after removing what saves cut short by an earlier
    //    end of the program left behind), shared state, engine.
    remove_interrupted_config_saves();
    StateHandle state = make_state(load_config());
    EngineOptions engine_options;
    // The entry names the program's file: own_executable() may be a path
    // that only means this program from inside this process.
    engine_options.settings = std::make_shared<SettingsStore>(
        settings_path(),
        [](bool on) { return platform::set_autostart(on, platform::current_exe()); },
        [] { return platform::autostart_enabled(); },
        [] { (void)platform::refresh_autostart(platform::current_exe()); });
    engine_options.settings->refresh_autostart();
    if (auto note = engine_options.settings->take_load_note()) push_log(*state, std::move(*note));
    engine_options.playtime = std::make_shared<PlaytimeCache>();
    engine_options.idle_minutes = std::make_shared<IdleMinutes>(engine_options.settings);
    idle_minutes_ = engine_options.idle_minutes;
    // The tray and the notifications follow the engine on the main thread.
    engine_options.status_changed = [box = mailbox_, held = state] {
        Mailbox::status_changed(box, *held);
    };
    engine_options.idle_event = [box = mailbox_](const IdleEvent& event) {
        {
            std::lock_guard lock(box->mutex);
            box->events.push_back(event);
        }
        Mailbox::post(box);
    };
    CommandSender tx = start_engine(state, engine_options);
    // 5. What the commands receive. exit_app may be called from the
    //    uninstall command's own thread; the shell marshals it.
    const tw_shell_ops* ops_ptr = &ops;
    CommandContext& ctx = commands_.emplace();
    ctx.state = std::move(state);
    ctx.tx = std::move(tx);
    ctx.exit_app = [ops_ptr](int code) { ops_ptr->exit_app(ops_ptr->shell, code); };
    ctx.settings = engine_options.settings;
    ctx.playtime = engine_options.playtime;
    ctx.idle_minutes = engine_options.idle_minutes;
    ctx.tray_available = [ops_ptr] { return ops_ptr->tray_available(ops_ptr->shell) != 0; };
    // 6.-7. The tray: fatal when it cannot be built. "打开控制台" is also what
    //    a click on the icon chooses where the tray delivers clicks at all.
    tray_language_ = ui_language();
    const std::string start = tr(Msg::tray_start), stop = tr(Msg::tray_stop),
                      show = tr(Msg::tray_show), quit = tr(Msg::tray_quit);
    const tw_shell_tray_item items[] = {{kTrayStart, start.c_str(), 0},
                                        {kTrayStop, stop.c_str(), 0},
                                        {kTrayShow, show.c_str(), 1},
                                        {kTrayQuit, quit.c_str(), 0}};
    std::string why;
    if (ops.create_tray(ops.shell, items, std::size(items), append_to, &why) != 0) {
        startup_error_ = "cannot create the tray icon: " + (why.empty() ? "unknown error" : why);
        return error(startup_error_);
    }
    update_from_engine();
    std::thread(Mailbox::run_clock, mailbox_).detach();
    // Started into the tray where no tray host shows the icon (a desktop
    // without a status-notifier host or system tray): the window comes up
    // once the host has had time to appear, or nothing would show at all.
    if (options_.start_hidden)
        Mailbox::after(mailbox_, options_.tray_host_wait, &Application::check_tray_host);
    // 8. Closing the window hides it.
    ops.hook_close(ops.shell);
    return Ok{};
}

Result<std::string> Application::invoke(const std::string& name, const std::string& args_json) {
    if (!commands_) return error("the application is still starting");
    Result<std::string> answer = handle_command_text(*commands_, name, args_json);
    // A new selection changes what "开始挂机" in the tray may do; a new
    // language what the tray says.
    if (name == "save_selection" || name == "set_settings" || name == "clear_data")
        update_from_engine();
    return answer;
}

void Application::save_idle_minutes() {
    if (idle_minutes_) idle_minutes_->save();
}

void Application::on_second_instance() {
    if (ops_ != nullptr) show_window(*ops_);
}

std::string Application::on_channel_request(std::string_view request) {
    if (!commands_) {
        return encode_answer(
            {kExitNothingIdled, "", "tarn-wick: " + tr(Msg::cli_still_starting) + "\n"});
    }
    Result<Subcommand> parsed = parse_request(request);
    if (!parsed) {
        push_log(*commands_->state, tr(Msg::log_request_refused, {{"error", parsed.error()}}));
        return encode_answer({kExitBadArguments, "", "tarn-wick: " + parsed.error() + "\n"});
    }
    const ChannelAnswer answer =
        answer_channel_request(*commands_, command_goals_, *parsed, now_ms(), steady_ms());
    update_from_engine();
    return encode_answer(answer);
}

void Application::enforce_command_goals() {
    if (!commands_ || command_goals_.empty()) return;
    const AppStatus status = snapshot(*commands_->state);
    const PlaytimeMap playtime =
        commands_->playtime ? commands_->playtime->playtime() : PlaytimeMap{};
    const auto due = command_goals_.due(status.idleApps, playtime, steady_ms());
    if (due.empty()) return;
    std::vector<std::uint32_t> ids;
    for (const auto& stop : due) {
        push_log(*commands_->state, stop.log);
        ids.push_back(stop.appid);
    }
    (void)handle_command(*commands_, "stop_idle", nlohmann::json{{"appids", ids}});
}

void Application::on_tray_menu(std::string_view id) {
    if (ops_ == nullptr) return;
    if (id == kTrayShow) {
        show_window(*ops_);
    } else if (id == kTrayQuit) {
        ops_->exit_app(ops_->shell, 0);
    } else if (id == kTrayStart) {
        start_from_tray();
    } else if (id == kTrayStop && commands_) {
        (void)handle_command(*commands_, "stop_idle", nlohmann::json::object());
    }
}

// The page's "开始挂机" on the saved selection: the same command, so the
// same checks, cap and run-log lines.
void Application::start_from_tray() {
    if (!commands_) return;
    SharedState& state = *commands_->state;
    std::vector<std::uint32_t> selected;
    bool idling = false;
    {
        std::lock_guard lock(state.mutex);
        selected = state.inner.config.selected;
        idling = state.inner.app_status.idling;
    }
    // The item is greyed out then; a click that raced the change does
    // nothing, as the page has no start button while idling.
    if (idling) return;
    if (selected.empty()) {
        push_log(state, tr(Msg::log_select_first));
        return;
    }
    auto sent = handle_command(*commands_, "start_idle", nlohmann::json{{"appids", selected}});
    if (!sent) push_log(state, tr(Msg::log_start_from_tray_failed, {{"error", sent.error()}}));
}

bool Application::on_close_requested() {
    if (ops_ == nullptr) return true;
    if (ops_->tray_available(ops_->shell) == 0) {
        // No tray to come back from: the window is the way to quit.
        ops_->exit_app(ops_->shell, 0);
        return true;
    }
    ops_->hide_window(ops_->shell);
    return true;
}

void Application::check_tray_host() {
    if (ops_ == nullptr || !commands_) return;
    if (ops_->tray_available(ops_->shell) != 0 || ops_->window_visible(ops_->shell) != 0) return;
    push_log(*commands_->state, tr(Msg::log_no_tray));
    show_window(*ops_);
}

void Application::update_from_engine() {
    if (ops_ == nullptr || !commands_) return;
    // While idling the status clock brings this here every minute.
    enforce_command_goals();
    std::vector<IdleEvent> events;
    {
        std::lock_guard lock(mailbox_->mutex);
        events.swap(mailbox_->events);
    }
    if (!events.empty()) {
        const bool visible = ops_->window_visible(ops_->shell) != 0;
        for (const IdleEvent& event : events) {
            const auto n = notifications_.decide(event, visible, steady_ms());
            if (!n) continue;
            if (ops_->notify(ops_->shell, n->id.c_str(), n->title.c_str(), n->body.c_str()) != 0 &&
                !notify_failure_logged_) {
                notify_failure_logged_ = true;
                push_log(*commands_->state, tr(Msg::log_notify_failed, {{"title", n->title}}));
            }
        }
    }
    if (tray_language_ != ui_language()) {
        tray_language_ = ui_language();
        for (const auto& [id, label] :
             {std::pair{kTrayStart, Msg::tray_start}, std::pair{kTrayStop, Msg::tray_stop},
              std::pair{kTrayShow, Msg::tray_show}, std::pair{kTrayQuit, Msg::tray_quit}}) {
            ops_->set_tray_item_label(ops_->shell, id, tr(label).c_str());
        }
    }
    const TrayFacts facts = read_tray_facts(*commands_->state);
    const std::uint64_t now = now_ms();
    const TrayView view = tray_view(facts, now);
    const bool first = !shown_tray_.has_value();
    if (first || shown_tray_->tooltip != view.tooltip) {
        ops_->set_tray_status(ops_->shell, view.tooltip.c_str());
    }
    if (first || shown_tray_->start_enabled != view.start_enabled) {
        ops_->set_tray_item_enabled(ops_->shell, kTrayStart, view.start_enabled ? 1 : 0);
    }
    if (first || shown_tray_->stop_enabled != view.stop_enabled) {
        ops_->set_tray_item_enabled(ops_->shell, kTrayStop, view.stop_enabled ? 1 : 0);
    }
    shown_tray_ = view;
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->shown_facts = facts;
    mailbox_->clock_due = next_tray_change(facts, now).value_or(0);
    mailbox_->clock_wake.notify_all();
}

int run(bool hidden) {
    tw_shell_config config = shell_config(platform::under_automation());
    // The language of every text from here on: the user's choice, or the
    // system's.
    set_system_language(language_from_system(platform::system_language_values()));
    apply_language_choice(load_settings().language);
    const std::string title = tr(Msg::window_title);
    config.window_title = title.c_str();
    config.language = language_tag(ui_language()).data();
    const std::string runtime_missing = tr(Msg::box_runtime_missing);
    const std::string loader_missing = tr(Msg::box_loader_missing);
    config.runtime_missing_text = runtime_missing.c_str();
    config.loader_missing_text = loader_missing.c_str();
    // The single-instance guard comes first. Asking the running instance
    // before the GUI libraries are loaded keeps a second start short; the
    // shell's own guard still catches two starts that race.
    // A start into the tray ("--hidden") never brings the running
    // instance's window up.
    if (!config.automation && platform::hand_over_to_running_instance(config.app_id, !hidden))
        return 0;

    const std::string data_folder = path_to_utf8(data_dir());
    config.data_folder = data_folder.c_str();
    // Started from the system's auto-start entry or into the tray by
    // choice: the window is never shown at start.
    config.start_hidden = hidden || load_settings().start_hidden ? 1 : 0;
    Application app(AppStartOptions{.start_hidden = config.start_hidden != 0});
    const tw_shell_callbacks callbacks = app.callbacks();
    Result<int> outcome = platform::run_shell(config, callbacks);
    app.shell_ended();
    // The minutes idled toward the games' goals since the last write.
    app.save_idle_minutes();
    int code = 0;
    if (!outcome) {
        const std::string text = app.startup_error().empty()
                                     ? outcome.error()
                                     : "cannot run the application: " + app.startup_error();
        // A GUI program's stderr goes nowhere: the log keeps the reason
        // (the shell has shown it).
        append_debug_log(tr(Msg::log_exit_error, {{"error", text}}));
        std::fprintf(stderr, "%s\n", text.c_str());
        code = 1;
    } else {
        code = outcome.value();
    }
    // Nothing of the program runs on the way out: the engine task and the
    // workers are not told (each worker ends by itself once this process is
    // gone), and every configuration change was saved when it was made (the
    // minutes idled toward goals just above).
    // Leaving through std::exit would run destructors under the engine
    // thread's feet.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tw
