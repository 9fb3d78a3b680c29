// WebDriver support: WebKitWebDriver starts the program with
// WEBKIT_INSPECTOR_SERVER set and drives the main window's view. Only then
// is automation allowed.
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer p) {
    // The session drives the one existing view (transfer none).
    return static_cast<Shell*>(p)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
    Shell& s = *static_cast<Shell*>(p);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The driver compares this name with the session's browserName.
    webkit_application_info_set_name(info, s.config.product_name);
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &s);
}

}  // namespace

void enable_automation(Shell& shell) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started),
                     &shell);
}

}  // namespace tw::shell
