// The Linux window shell (GTK 3 + WebKitGTK): state shared by its parts.
// Internal to the module; everything that is not a toolkit call lives in
// the shell core (src/shell/core/).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <string>

#include "shell/core/asset_policy.h"
#include "shell/core/back_end.h"
#include "shell/core/lifecycle.h"
#include "shell/shell_api.h"

namespace tw::shell {

// This back end's origins, transport and path syntax.
inline constexpr const core::BackEnd& kBackEnd = core::kLinuxWebKit;

struct Tray;

struct Shell {
    tw_shell_config config{};
    const tw_shell_callbacks* callbacks = nullptr;
    tw_shell_ops ops{};
    core::Lifecycle life;
    // Canonical folders whose files the local-file protocol may serve.
    core::AssetAllowList asset_roots{kBackEnd.path_syntax};

    GtkApplication* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    Tray* tray = nullptr;

    bool close_hooked = false;
    // The page's font family, looked up while the toolkit starts.
    std::future<std::string> page_font;
};

// The page files from the core's table on the page origin (app://).
void register_page_scheme(Shell& shell);

// Local files on the asset origin (asset://), limited to the allow list.
void register_asset_protocol(Shell& shell);
int allow_asset_root(Shell& shell, const char* folder);

// window.__SHELL__.core / window.__SHELL_INTERNALS__ and the message handler.
WebKitUserContentManager* create_invoke_bridge(Shell& shell);

// The page's text in the system's sans-serif font for the page's language:
// the family is looked up on a thread (empty: none found), then given to
// the view's content manager as a user style sheet (the page's own stack
// when the lookup has not answered within a short wait).
std::future<std::string> look_up_page_font();
void add_page_fonts(WebKitUserContentManager* ucm, std::future<std::string>& lookup);

// The tray icon with its menu: a StatusNotifierItem, or an XEmbed tray icon
// while no StatusNotifierWatcher runs.
int create_tray(Shell& shell, const tw_shell_tray_item* items, size_t count, std::string& error);
// The tray's status text (tooltip); an empty text clears it.
void set_tray_status(Shell& s, const char* text);
// Greys a tray menu item out (false) or enables it again (true).
void set_tray_item_enabled(Shell& s, const char* id, bool enabled);
void set_tray_item_label(Shell& s, const char* id, const char* label);
// True while a tray host actually shows the icon (a status-notifier host
// has taken it, or the fallback icon is embedded in a tray).
bool tray_host_present(Shell& s);

// Keeps the view on the embedded page (links to the web open in the browser)
// and without WebKit's own context menu.
void guard_navigation(Shell& shell);

// The single-instance channel: the subcommands' requests on the running
// application's D-Bus object (platform/instance_channel.h), answered by the
// program's channel_request. Call once the application has started.
void serve_instance_channel(Shell& shell);

// The page's prefers-color-scheme follows the desktop's light or dark
// choice (the XDG desktop portal's color-scheme), from now on.
void follow_desktop_color_scheme();

// WebKitWebDriver support (only when started by the driver).
void enable_automation(Shell& shell);

// The application icon (embedded PNG), or nullptr.
GdkPixbuf* app_icon();
// A folder holding "tarn-wick.png" for icon-theme lookups, or empty.
std::string icon_theme_dir();

}  // namespace tw::shell
