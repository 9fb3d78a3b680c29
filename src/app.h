// Application mode: the tray application with its window, engine and
// commands. The window shell is a separate module behind shell/shell_api.h;
// this file holds the program's side of it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_goals.h"
#include "commands.h"
#include "idle_minutes.h"
#include "language.h"
#include "notifications.h"
#include "result.h"
#include "shell/shell_api.h"
#include "tray_status.h"

namespace tw {

// The embedded application configuration handed to the shell.
tw_shell_config shell_config(bool automation);

// Shows the main window and gives it the focus (never restores a minimised
// window, never moves or resizes it).
void show_window(const tw_shell_ops& ops);

// What the program gives the shell: the start-up routine, the command
// handler and the handlers of the tray, the window and the single-instance
// guard. Everything runs on the shell's main thread.
struct AppStartOptions {
    // The window starts hidden in the tray ("--hidden" or the setting).
    bool start_hidden = false;
    // How long a hidden start waits for a tray host to show the icon before
    // it shows the window after all.
    std::chrono::milliseconds tray_host_wait = std::chrono::seconds(5);
};

class Application {
  public:
    explicit Application(AppStartOptions options = {});
    // Nothing that the engine or the status clock posts afterwards reaches
    // this object.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Callbacks bound to this object; it must outlive the shell.
    tw_shell_callbacks callbacks();

    // The start-up routine: Steam folder to the local-file protocol, the
    // configuration, the shared state, the engine, the managed objects for
    // the commands, the tray (fatal on failure) with its status, the close
    // handler.
    Status startup(const tw_shell_ops& ops);
    // Runs one page command; the answer is JSON text.
    Result<std::string> invoke(const std::string& name, const std::string& args_json);
    void on_second_instance();
    // A request of "tarn-wick idle / stop / status" from the single-instance
    // channel; the answer line (cli_protocol.h). A malformed request is
    // answered with exit code kExitBadArguments and the reason.
    std::string on_channel_request(std::string_view request);
    // "start" and "stop" act like the page's buttons on the saved selection.
    void on_tray_menu(std::string_view id);
    // True: the close is cancelled (the window is hidden instead, or, with
    // no tray to come back from, the application ends).
    bool on_close_requested();
    // Shows the tray's status and item states where they changed, and the
    // notifications of the idle events that came meanwhile. Main thread;
    // the engine (when what the tray shows changed) and the status clock
    // (at the tooltip's next minute, never while nothing idles) ask for it
    // through run_on_main.
    void update_from_engine();

    // The shell has returned: nothing is posted to it any more.
    void shell_ended();

    // The program ends: writes the minutes idled toward the goals.
    void save_idle_minutes();

    // Why startup failed, empty when it did not.
    const std::string& startup_error() const { return startup_error_; }

  private:
    // What other threads share with this object; see app.cpp.
    struct Mailbox;

    void start_from_tray();
    // Stops the games whose goal from "tarn-wick idle" is met.
    void enforce_command_goals();
    // A hidden start: shows the window when no tray host shows the icon.
    void check_tray_host();

    AppStartOptions options_;
    const tw_shell_ops* ops_ = nullptr;
    std::optional<CommandContext> commands_;
    std::shared_ptr<IdleMinutes> idle_minutes_;
    std::string startup_error_;
    std::shared_ptr<Mailbox> mailbox_;
    NotificationPolicy notifications_;
    std::optional<TrayView> shown_tray_;
    // The language of the tray menu's labels.
    Language tray_language_ = Language::zh_CN;
    bool notify_failure_logged_ = false;
    CommandGoals command_goals_;
};

// Builds and runs the application; with hidden (the "--hidden" switch or the
// "start hidden" setting) only the tray icon shows. A second start hands over
// to the running instance and returns 0. Otherwise the process ends inside, with the code
// that the shell ended with (0 after "退出" or an uninstall), or with 1 and a
// message on the standard error stream when the window cannot be started.
int run(bool hidden = false);

}  // namespace tw
