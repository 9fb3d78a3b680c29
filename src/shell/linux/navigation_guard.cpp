// Keeps the view on the embedded page: the core decides each navigation
// (the page origin stays, a clicked web link opens in the user's browser,
// the rest is refused). WebKit's own context menu is off as well: its
// "Reload" would drop the page's unsaved state.
#include "shell/core/navigation.h"
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: WebKit's default handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    core::NavigationRequest request;
    request.url = uri != nullptr ? uri : "";
    request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    request.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    switch (core::decide_navigation(kBackEnd, request)) {
        case core::Navigation::allow:
            webkit_policy_decision_use(decision);
            return TRUE;
        case core::Navigation::open_in_browser: {
            webkit_policy_decision_ignore(decision);
            GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
            gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri,
                                   GDK_CURRENT_TIME, nullptr);
            return TRUE;
        }
        case core::Navigation::refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;  // handled: no menu
}

}  // namespace

void guard_navigation(Shell& shell) {
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
}

}  // namespace tw::shell
