// Application mode: the tray application with its window, engine and
// commands. The window shell is a separate module behind shell/shell_api.h;
// this file holds the program's side of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "result.h"
#include "shell/shell_api.h"

namespace tw {

// The embedded application configuration handed to the shell.
tw_shell_config shell_config(bool automation);

// Shows the main window and gives it the focus (never restores a minimised
// window, never moves or resizes it).
void show_window(const tw_shell_ops& ops);

// What the program gives the shell: the start-up routine, the command
// handler and the handlers of the tray, the window and the single-instance
// guard. Everything runs on the shell's main thread.
class Application {
  public:
    // Callbacks bound to this object; it must outlive the shell.
    tw_shell_callbacks callbacks();

    // The start-up routine: Steam folder to the local-file protocol, the
    // configuration, the shared state, the engine, the managed objects for
    // the commands, the tray (fatal on failure), the close handler.
    Status startup(const tw_shell_ops& ops);
    // Runs one page command; the answer is JSON text.
    Result<std::string> invoke(const std::string& name, const std::string& args_json);
    void on_second_instance();
    void on_tray_menu(std::string_view id);
    // True: the close is cancelled (the window is hidden instead).
    bool on_close_requested();

    // Why startup failed, empty when it did not.
    const std::string& startup_error() const { return startup_error_; }

    // The window goes to the tray as soon as it exists.
    void start_hidden() { start_hidden_ = true; }

  private:
    const tw_shell_ops* ops_ = nullptr;
    bool start_hidden_ = false;
    std::optional<CommandContext> commands_;
    std::string startup_error_;
};

// Builds and runs the application; with hidden (the "--hidden" switch or the
// "start hidden" setting) only the tray icon shows. A second start hands over
// to the running instance and returns 0. Otherwise the process ends inside, with the code
// that the shell ended with (0 after "退出" or an uninstall), or with 1 and a
// message on the standard error stream when the window cannot be started.
int run(bool hidden = false);

}  // namespace tw
