// The view runs the page that may call every command (uninstall included),
// so it never shows anything but the embedded page: navigations away from
// app://localhost/ (links, scripts, frames, new windows) are refused; web
// links open in the user's browser instead.
#include <string_view>

#include "shell/shell.h"

namespace tw::shell {

namespace {

constexpr std::string_view kOwnOrigin = "app://localhost/";

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: WebKit's default handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        target.substr(0, kOwnOrigin.size()) == kOwnOrigin) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Only a click by the user opens a web link, and only in the browser.
    if ((target.starts_with("https://") || target.starts_with("http://")) &&
        webkit_navigation_action_is_user_gesture(action)) {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri,
                               GDK_CURRENT_TIME, nullptr);
    }
    return TRUE;
}

}  // namespace

void guard_navigation(Shell& shell) {
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
}

}  // namespace tw::shell
