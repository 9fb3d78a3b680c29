#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config.h"
#include "data_dir.h"
#include "engine.h"
#include "platform/autostart.h"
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

constexpr const char* kTrayShow = "show";
constexpr const char* kTrayQuit = "quit";

void append_to(void* ctx, const char* text, size_t len) {
    static_cast<std::string*>(ctx)->append(text, len);
}

Application& self(void* user) {
    return *static_cast<Application*>(user);
}

}  // namespace

tw_shell_config shell_config(bool automation) {
    tw_shell_config c{};
    c.abi_version = TW_SHELL_ABI_VERSION;
    c.app_id = "com.tarnwick.app";
    c.product_name = "Tarn Wick";
    c.version = "1.0.0";
    c.window_label = "main";
    c.window_title = "Tarn Wick · 挂时长控制台";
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
    return cb;
}

Status Application::startup(const tw_shell_ops& ops) {
    ops_ = &ops;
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
    engine_options.settings = std::make_shared<SettingsStore>(settings_path(), [](bool on) {
        return platform::set_autostart(on, platform::current_exe());
    });
    engine_options.settings->refresh_autostart();
    engine_options.playtime = std::make_shared<PlaytimeCache>();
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
    // 6.-7. The tray: fatal when it cannot be built. "打开控制台" is also what
    //    a click on the icon chooses where the tray delivers clicks at all.
    const tw_shell_tray_item items[] = {{kTrayShow, "打开控制台", 1}, {kTrayQuit, "退出", 0}};
    std::string why;
    if (ops.create_tray(ops.shell, items, std::size(items), append_to, &why) != 0) {
        startup_error_ = "cannot create the tray icon: " + (why.empty() ? "unknown error" : why);
        return error(startup_error_);
    }
    // 8. Closing the window hides it.
    ops.hook_close(ops.shell);
    // Started from the system's auto-start entry or with the window hidden
    // by choice: nothing has been drawn yet, the window goes straight to
    // the tray.
    if (start_hidden_) ops.hide_window(ops.shell);
    return Ok{};
}

Result<std::string> Application::invoke(const std::string& name, const std::string& args_json) {
    if (!commands_) return error("the application is still starting");
    return handle_command_text(*commands_, name, args_json);
}

void Application::on_second_instance() {
    if (ops_ != nullptr) show_window(*ops_);
}

void Application::on_tray_menu(std::string_view id) {
    if (ops_ == nullptr) return;
    if (id == kTrayShow) {
        show_window(*ops_);
    } else if (id == kTrayQuit) {
        ops_->exit_app(ops_->shell, 0);
    }
}

bool Application::on_close_requested() {
    if (ops_ != nullptr) ops_->hide_window(ops_->shell);
    return true;
}

int run(bool hidden) {
    tw_shell_config config = shell_config(platform::under_automation());
    // The single-instance guard comes first. Asking the running instance
    // before the GUI libraries are loaded keeps a second start short; the
    // shell's own guard still catches two starts that race.
    if (!config.automation && platform::hand_over_to_running_instance(config.app_id)) return 0;

    const std::string data_folder = path_to_utf8(data_dir());
    config.data_folder = data_folder.c_str();
    Application app;
    if (hidden || load_settings().start_hidden) app.start_hidden();
    const tw_shell_callbacks callbacks = app.callbacks();
    Result<int> outcome = platform::run_shell(config, callbacks);
    int code = 0;
    if (!outcome) {
        const std::string text = app.startup_error().empty()
                                     ? outcome.error()
                                     : "cannot run the application: " + app.startup_error();
        std::fprintf(stderr, "%s\n", text.c_str());
        code = 1;
    } else {
        code = outcome.value();
    }
    // Nothing of the program runs on the way out: the engine task and the
    // workers are not told (each worker ends by itself once this process is
    // gone), and every configuration change was saved when it was made.
    // Leaving through std::exit would run destructors under the engine
    // thread's feet.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tw
