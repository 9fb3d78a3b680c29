#include "shell/core/lifecycle.h"

namespace tw::shell::core {

std::optional<std::string> check_shell_call(const tw_shell_config* config,
                                            const tw_shell_callbacks* callbacks) {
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
        case State::failed:
            break;
    }
    return Activation::ignore;
}

void Lifecycle::startup_returned(int code) {
    if (state_ != State::building) return;
    if (code == 0) {
        state_ = State::running;
    } else {
        state_ = State::failed;
        error_ = kStartupFailed;
    }
}

}  // namespace tw::shell::core
