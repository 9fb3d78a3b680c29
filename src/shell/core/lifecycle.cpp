/*
 * Turns activations and the start-up result into state changes, and leaves the caller to act on
 * what is returned. activate() has to come first: startup_returned() does nothing unless the state
 * is building, and starts arriving between the two collapse into one flag that it hands back.
 */
#include "shell/core/lifecycle.h"

namespace tw::shell::core {

std::optional<std::string> check_shell_call(const tw_shell_config* config,
                                            const tw_shell_callbacks* callbacks) {
    // The null tests come first because the rest reads through both pointers. channel_request may
    // be null, so it is not tested.
    if (config == nullptr || callbacks == nullptr || config->abi_version != TW_SHELL_ABI_VERSION ||
        callbacks->startup == nullptr || callbacks->invoke == nullptr ||
        callbacks->second_instance == nullptr || callbacks->tray_menu == nullptr ||
        callbacks->close_requested == nullptr) {
        return std::string(kShellMismatch);
    }
    return std::nullopt;
}

Lifecycle::Activation Lifecycle::activate() {
    switch (state_) {
        case State::starting:
            state_ = State::building;
            return Activation::build_window;
        case State::running:
            return Activation::second_start;
        case State::building:
            // Several starts during start-up still show the window once.
            pending_show_ = true;
            break;
        case State::failed:
            break;
    }
    return Activation::ignore;
}

bool Lifecycle::startup_returned(int code) {
    if (state_ != State::building) return false;
    const bool pending = pending_show_;
    // Cleared on either outcome, so a failed start-up drops the remembered activation.
    pending_show_ = false;
    if (code == 0) {
        state_ = State::running;
        return pending;
    }
    state_ = State::failed;
    error_ = kStartupFailed;
    return false;
}

}  // namespace tw::shell::core
