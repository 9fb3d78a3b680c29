// The tray icon (libayatana-appindicator3). The library never delivers a
// left click on the icon to the application; the item marked for clicks
// becomes the secondary-activate (middle click) target instead.
#include <dlfcn.h>
#include <libayatana-appindicator/app-indicator.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <filesystem>
#include <string>
#include <system_error>

#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

constexpr const char* kIndicatorId = "tarn-wick";
constexpr const char* kIconName = "tarn-wick";
constexpr const char* kItemIdKey = "tw-tray-id";

void on_item_activate(GtkMenuItem* item, gpointer p) {
    Shell& s = *static_cast<Shell*>(p);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id != nullptr) s.callbacks->tray_menu(s.callbacks->user, id);
}

}  // namespace

std::string icon_theme_dir() {
    namespace fs = std::filesystem;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&icon_theme_dir), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    const fs::path here = fs::canonical(info.dli_fname, ec).parent_path();
    if (ec) return {};
    // Build tree: icons/ beside the module. Installed: the hicolor theme of
    // the prefix, with the module in lib/tarn-wick/ or beside the program.
    const fs::path candidates[] = {
        here / "icons",
        here.parent_path().parent_path() / "share/icons/hicolor/256x256/apps",
        here.parent_path() / "share/icons/hicolor/256x256/apps",
    };
    for (const auto& dir : candidates) {
        if (fs::is_regular_file(dir / (std::string(kIconName) + ".png"), ec)) return dir.string();
    }
    return {};
}

int create_tray(Shell& s, const tw_shell_tray_item* items, size_t count, std::string& error) {
    if (items == nullptr || count == 0) {
        error = "the tray menu has no items";
        return 1;
    }
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* click_target = nullptr;
    for (size_t i = 0; i < count; ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(items[i].label);
        g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(items[i].id), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), &s);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        if (items[i].activate_on_click != 0 && click_target == nullptr) click_target = item;
    }
    gtk_widget_show_all(menu);

    // The icon goes by its full path: the library's own icon-theme-path
    // handling reads out of bounds in its fallback tray (seen under
    // AddressSanitizer), and the tray hosts take a path as well as a name.
    const std::string dir = icon_theme_dir();
    const std::string icon =
        dir.empty() ? std::string(kIconName) : dir + "/" + std::string(kIconName) + ".png";
    AppIndicator* indicator =
        app_indicator_new(kIndicatorId, icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) {
        gtk_widget_destroy(menu);
        error = "the tray indicator could not be created";
        return 1;
    }
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (click_target != nullptr)
        app_indicator_set_secondary_activate_target(indicator, click_target);
    s.tray = G_OBJECT(indicator);
    s.tray_menu = menu;
    return 0;
}

void set_tray_status(Shell& s, const char* text) {
    if (s.tray == nullptr) return;
    app_indicator_set_title(APP_INDICATOR(s.tray),
                            text != nullptr && *text != '\0' ? text : nullptr);
}

void set_tray_item_enabled(Shell& s, const char* id, bool enabled) {
    if (s.tray_menu == nullptr || id == nullptr) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(s.tray_menu));
    for (GList* c = children; c != nullptr; c = c->next) {
        const auto* item_id =
            static_cast<const char*>(g_object_get_data(G_OBJECT(c->data), kItemIdKey));
        if (item_id != nullptr && g_strcmp0(item_id, id) == 0) {
            gtk_widget_set_sensitive(GTK_WIDGET(c->data), enabled ? TRUE : FALSE);
        }
    }
    g_list_free(children);
}

namespace {

// An XEmbed system tray on the default X screen, where the indicator's
// fallback icon goes when no status-notifier watcher exists.
bool xembed_tray_present() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
#else
    return false;
#endif
}

}  // namespace

bool tray_host_present(Shell& s) {
    if (s.tray == nullptr) return false;
    gboolean connected = FALSE;
    g_object_get(s.tray, "connected", &connected, nullptr);
    return connected != FALSE || xembed_tray_present();
}

}  // namespace tw::shell
