// The Linux window shell: GtkApplication (single instance), the main window
// with its WebKit view, and the operations the program calls.
#include "shell/linux/shell.h"

#include <string>

#include "shell/core/back_end.h"
#include "shell/core/lifecycle.h"

namespace tw::shell {

namespace {

Shell& of(void* p) {
    return *static_cast<Shell*>(p);
}

void op_show_window(void* p) {
    Shell& s = of(p);
    if (s.window != nullptr) gtk_widget_show(GTK_WIDGET(s.window));
}

void op_focus_window(void* p) {
    Shell& s = of(p);
    if (s.window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(s.window))) return;
    // Presenting would also restore a minimised window: leave that one be.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
    if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
    gtk_window_present_with_time(s.window, gtk_get_current_event_time());
}

void op_hide_window(void* p) {
    Shell& s = of(p);
    if (s.window != nullptr) gtk_widget_hide(GTK_WIDGET(s.window));
}

struct ExitRequest {
    Shell* shell;
    int code;
};

gboolean exit_on_main_thread(gpointer data) {
    auto* req = static_cast<ExitRequest*>(data);
    req->shell->life.set_exit_code(req->code);
    g_application_quit(G_APPLICATION(req->shell->app));
    return G_SOURCE_REMOVE;
}

void op_exit_app(void* p, int code) {
    // Any thread: the quit itself happens on the main loop.
    g_idle_add_full(G_PRIORITY_HIGH, exit_on_main_thread, new ExitRequest{&of(p), code},
                    [](gpointer d) { delete static_cast<ExitRequest*>(d); });
}

int op_allow_asset_root(void* p, const char* folder) {
    return allow_asset_root(of(p), folder);
}

int op_create_tray(void* p, const tw_shell_tray_item* items, size_t count, tw_shell_sink error,
                   void* error_ctx) {
    std::string why;
    const int rc = create_tray(of(p), items, count, why);
    if (rc != 0 && error != nullptr) error(error_ctx, why.data(), why.size());
    return rc;
}

void op_hook_close(void* p) {
    of(p).close_hooked = true;
}

void op_set_tray_status(void* p, const char* text) {
    set_tray_status(of(p), text);
}

void op_set_tray_item_label(void* p, const char* id, const char* label) {
    set_tray_item_label(of(p), id, label);
}

void op_set_tray_item_enabled(void* p, const char* id, int enabled) {
    set_tray_item_enabled(of(p), id, enabled != 0);
}

int op_tray_available(void* p) {
    return tray_host_present(of(p)) ? 1 : 0;
}

// Whether GLib will hand the notification to a freedesktop notification
// server that reads markup in the body (its "body-markup" capability).
// GNOME's own service (org.gtk.Notifications) and the portal take the body
// as plain text; GLib prefers them where they exist.
bool body_reads_markup() {
    if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool markup = false;
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean gtk_service = FALSE;
    if (owner != nullptr) {
        g_variant_get(owner, "(b)", &gtk_service);
        g_variant_unref(owner);
    }
    if (!gtk_service) {
        GVariant* caps = g_dbus_connection_call_sync(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (caps != nullptr) {
            GVariantIter* iter = nullptr;
            const gchar* cap = nullptr;
            g_variant_get(caps, "(as)", &iter);
            while (g_variant_iter_next(iter, "&s", &cap)) {
                if (g_strcmp0(cap, "body-markup") == 0) markup = true;
            }
            g_variant_iter_free(iter);
            g_variant_unref(caps);
        }
    }
    g_object_unref(bus);
    return markup;
}

// Through the application's GNotification: the desktop's own service
// (org.freedesktop.Notifications, GNOME's org.gtk.Notifications, or the
// portal inside a sandbox, as GLib finds them).
int op_notify(void* p, const char* id, const char* title, const char* body) {
    Shell& s = of(p);
    if (s.app == nullptr || title == nullptr) return 1;
    GNotification* n = g_notification_new(title);
    if (body != nullptr && *body != '\0') {
        // Game names may hold "&" or "<", which a server that reads markup
        // in the body would take as markup (and drop the text).
        gchar* escaped = body_reads_markup() ? g_markup_escape_text(body, -1) : nullptr;
        g_notification_set_body(n, escaped != nullptr ? escaped : body);
        g_free(escaped);
    }
    const std::string dir = icon_theme_dir();
    if (!dir.empty()) {
        GFile* file = g_file_new_for_path((dir + "/tarn-wick.png").c_str());
        GIcon* icon = g_file_icon_new(file);
        g_notification_set_icon(n, icon);
        g_object_unref(icon);
        g_object_unref(file);
    }
    g_application_send_notification(G_APPLICATION(s.app), id, n);
    g_object_unref(n);
    return 0;
}

int op_window_visible(void* p) {
    Shell& s = of(p);
    if (s.window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(s.window))) return 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
    if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0) return 0;
    return 1;
}

struct MainCall {
    void (*fn)(void*);
    void* ctx;
};

void op_run_on_main(void*, void (*fn)(void*), void* ctx) {
    // Any thread; always later, never inside the caller's own call.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            auto* call = static_cast<MainCall*>(d);
            call->fn(call->ctx);
            return G_SOURCE_REMOVE;
        },
        new MainCall{fn, ctx}, [](gpointer d) { delete static_cast<MainCall*>(d); });
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer p) {
    Shell& s = of(p);
    if (s.close_hooked && s.callbacks->close_requested(s.callbacks->user) != 0) return TRUE;
    return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer p) {
    Shell& s = of(p);
    s.window = nullptr;
    s.view = nullptr;
}

// The view asks to be closed: only a WebDriver does that here (ending its
// session), and the window goes with it.
void on_view_close(WebKitWebView*, gpointer p) {
    Shell& s = of(p);
    if (s.window != nullptr) gtk_widget_destroy(GTK_WIDGET(s.window));
}

void build_window(Shell& s) {
    s.context = webkit_web_context_get_default();
    follow_desktop_color_scheme();
    register_page_scheme(s);
    register_asset_protocol(s);
    if (s.config.automation) enable_automation(s);

    WebKitUserContentManager* ucm = create_invoke_bridge(s);
    add_page_fonts(ucm, s.page_font);
    s.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager", ucm,
                     "is-controlled-by-automation", s.config.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    // WebKit's default hardware-acceleration policy stays: with compositing
    // forced off, resizing the window and then taking a snapshot crashed the
    // UI process inside WebKit (null dereference, seen under AddressSanitizer).
    guard_navigation(s);
    if (s.config.automation) g_signal_connect(s.view, "close", G_CALLBACK(on_view_close), &s);

    GtkWidget* win = gtk_application_window_new(s.app);
    s.window = GTK_WINDOW(win);
    gtk_widget_set_name(win, s.config.window_label);
    gtk_window_set_title(s.window, s.config.window_title);
    gtk_window_set_default_size(s.window, s.config.width, s.config.height);
    GdkGeometry hints{};
    hints.min_width = s.config.min_width;
    hints.min_height = s.config.min_height;
    gtk_window_set_geometry_hints(s.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(s.window, GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = app_icon()) {
        gtk_window_set_default_icon(icon);
        gtk_window_set_icon(s.window, icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(s.view));
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_event), &s);
    g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), &s);

    webkit_web_view_load_uri(s.view, core::page_url(kBackEnd).c_str());
    if (s.config.start_hidden) {
        // Started into the tray: the page loads, the window stays unmapped
        // until the program shows it.
        gtk_widget_show(GTK_WIDGET(s.view));
        return;
    }
    gtk_widget_show_all(win);
    gtk_window_present(s.window);
}

void on_activate(GtkApplication*, gpointer p) {
    Shell& s = of(p);
    switch (s.life.activate()) {
        case core::Lifecycle::Activation::build_window:
            build_window(s);
            if (s.life.startup_returned(s.callbacks->startup(s.callbacks->user, &s.ops))) {
                // Another start came while this one was starting up.
                s.callbacks->second_instance(s.callbacks->user);
            }
            if (s.life.failed()) {
                g_application_quit(G_APPLICATION(s.app));
                return;
            }
            if (!s.config.automation) serve_instance_channel(s);
            return;
        case core::Lifecycle::Activation::second_start:
            // Another start of the program handed itself over to us.
            s.callbacks->second_instance(s.callbacks->user);
            return;
        case core::Lifecycle::Activation::ignore:
            return;
    }
}

void report(tw_shell_sink sink, void* ctx, const std::string& text) {
    if (sink != nullptr) sink(ctx, text.data(), text.size());
}

}  // namespace

}  // namespace tw::shell

extern "C" __attribute__((visibility("default"))) int tw_shell_run(
    const tw_shell_config* config, const tw_shell_callbacks* callbacks, tw_shell_sink error,
    void* error_ctx) {
    using namespace tw::shell;
    if (const auto mismatch = core::check_shell_call(config, callbacks)) {
        report(error, error_ctx, *mismatch);
        return -1;
    }
    Shell s;
    s.config = *config;
    s.callbacks = callbacks;
    s.ops = tw_shell_ops{&s,
                         op_show_window,
                         op_focus_window,
                         op_hide_window,
                         op_exit_app,
                         op_allow_asset_root,
                         op_create_tray,
                         op_hook_close,
                         op_set_tray_status,
                         op_set_tray_item_enabled,
                         op_tray_available,
                         op_notify,
                         op_window_visible,
                         op_run_on_main,
                         op_set_tray_item_label};

    s.page_font = look_up_page_font();
    g_set_prgname("tarn-wick");
    g_set_application_name(config->product_name);
    if (!gtk_init_check(nullptr, nullptr)) {
        report(error, error_ctx, "cannot open the display");
        return -1;
    }
    // Under a WebDriver every run is its own instance; otherwise the id is
    // the single-instance key and a second start forwards its activation.
    s.app = gtk_application_new(config->app_id, config->automation ? G_APPLICATION_NON_UNIQUE
                                                                   : G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(s.app, "activate", G_CALLBACK(on_activate), &s);
    // A start into the tray that lost the race to another start: running
    // the application would activate the other one, which shows its window.
    if (!config->automation && config->start_hidden) {
        GError* err = nullptr;
        if (g_application_register(G_APPLICATION(s.app), nullptr, &err) &&
            g_application_get_is_remote(G_APPLICATION(s.app))) {
            return 0;
        }
        if (err != nullptr) g_error_free(err);
    }
    char arg0[] = "tarn-wick";
    char* argv[] = {arg0, nullptr};
    const int status = g_application_run(G_APPLICATION(s.app), 1, argv);
    if (s.life.failed()) {
        report(error, error_ctx, s.life.error());
        return -1;
    }
    if (status != 0) {
        report(error, error_ctx, "the application could not register with the session");
        return -1;
    }
    // The process ends right after this; the window, view and application
    // are left to it.
    return s.life.result();
}
