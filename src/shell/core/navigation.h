// Where the view may go. The page can call every command (uninstall
// included), so the view shows nothing but the embedded page: navigations to
// the page origin are allowed, a game's store page link that the user
// clicked ("https://store.steampowered.com/app/<appid>/") opens in the system
// browser, and everything else (other web addresses, other schemes, the
// asset origin, new windows, script-driven navigations) is refused.
#pragma once

#include <string_view>

#include "shell/core/back_end.h"

namespace tw::shell::core {

enum class Navigation { allow, open_in_browser, refuse };

struct NavigationRequest {
    std::string_view url;
    bool new_window = false;    // a new window or tab was asked for
    bool user_gesture = false;  // the user clicked (not a script on its own)
};

Navigation decide_navigation(const BackEnd& back_end, const NavigationRequest& request);

}  // namespace tw::shell::core
