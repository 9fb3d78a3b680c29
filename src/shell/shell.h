// The Linux window shell: state shared by its parts. Internal to the module.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/shell_api.h"

namespace tw::shell {

struct Shell {
    tw_shell_config config{};
    const tw_shell_callbacks* callbacks = nullptr;
    tw_shell_ops ops{};

    GtkApplication* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    GObject* tray = nullptr;
    GtkWidget* tray_menu = nullptr;

    // Canonical folders whose files the local-file protocol may serve.
    std::vector<std::string> asset_roots;

    bool started = false;  // the start-up routine has returned success
    bool close_hooked = false;
    int exit_code = 0;
    bool failed = false;
    std::string error;
};

// Page files served from memory on app://localhost/.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageUrl = "app://localhost/index.html";
void register_page_scheme(Shell& shell);

// asset://localhost/<percent-encoded absolute path>, limited to the allow list.
inline constexpr const char* kAssetScheme = "asset";
void register_asset_protocol(Shell& shell);
int allow_asset_root(Shell& shell, const char* folder);

// window.__SHELL__.core / window.__SHELL_INTERNALS__ and the message handler.
WebKitUserContentManager* create_invoke_bridge(Shell& shell);

// libayatana-appindicator3 tray icon.
int create_tray(Shell& shell, const tw_shell_tray_item* items, size_t count, std::string& error);

// Keeps the view on the embedded page (links to the web open in the browser).
void guard_navigation(Shell& shell);

// WebKitWebDriver support (only when started by the driver).
void enable_automation(Shell& shell);

// The application icon (embedded PNG), or nullptr.
GdkPixbuf* app_icon();
// A folder holding "tarn-wick.png" for icon-theme lookups, or empty.
std::string icon_theme_dir();

}  // namespace tw::shell
