// The shell's life from start to exit, the same for every back end:
//
//   starting --activate--> building --startup ok--> running --exit--> (loop ends)
//                                   \--startup failed--> failed
//
// A later activation (another start of the program handed over to this
// one) reaches the program while running. One that comes while building is
// remembered and delivered once start-up has succeeded (a start into the
// tray would otherwise swallow a double click on the shortcut); after a
// failure it is ignored (the process is ending). Page calls are delivered
// only while running.
//
// Used on the shell's main thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/shell_api.h"

namespace tw::shell::core {

// The checks at the shell's entry: the program and the shell must agree on
// the interface version, and every callback must be there. The error text
// for the program, or nothing when the call may go on.
std::optional<std::string> check_shell_call(const tw_shell_config* config,
                                            const tw_shell_callbacks* callbacks);

inline constexpr const char* kStartupFailed = "the start-up routine failed";
inline constexpr const char* kShellMismatch = "the window shell does not match this program";

class Lifecycle {
  public:
    enum class State { starting, building, running, failed };
    enum class Activation {
        build_window,  // first activation: build the window, then run startup
        second_start,  // tell the program (tw_shell_callbacks::second_instance)
        ignore,        // nothing to do now (kept for later while building)
    };

    Activation activate();
    // The program's start-up routine has returned (0 is success). True when
    // an activation came meanwhile: the shell tells the program now, as for
    // Activation::second_start.
    [[nodiscard]] bool startup_returned(int code);
    // The window or the view could not be built: the shell ends with this
    // error (any state).
    void fail(std::string error) {
        state_ = State::failed;
        error_ = std::move(error);
        pending_show_ = false;
    }
    void set_exit_code(int code) { exit_code_ = code; }

    State state() const { return state_; }
    bool running() const { return state_ == State::running; }
    bool failed() const { return state_ == State::failed; }
    const std::string& error() const { return error_; }
    // What the shell's entry returns once its loop has ended: the exit code,
    // or -1 after a failure (the error text goes to the program).
    int result() const { return failed() ? -1 : exit_code_; }

  private:
    State state_ = State::starting;
    int exit_code_ = 0;
    std::string error_;
    bool pending_show_ = false;  // activated while building
};

}  // namespace tw::shell::core
