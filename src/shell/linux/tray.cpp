// The tray icon in two forms. Where a StatusNotifierWatcher runs (KDE
// Plasma, GNOME with the AppIndicator extension, XFCE's status-notifier
// plugin) it is a StatusNotifierItem whose menu is served over
// com.canonical.dbusmenu; a left or middle click chooses the item marked for
// clicks. Without a watcher it is an icon in the XEmbed system tray
// (GtkStatusIcon): a left click chooses that item, a right click opens the
// same menu. The tray switches between the forms whenever a status-notifier
// host comes or goes; neither form failing stops the program.
#include <dlfcn.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "shell/linux/shell.h"
#include "shell/linux/status_notifier.h"

namespace tw::shell {

namespace {

constexpr const char* kItemId = "tarn-wick";
constexpr const char* kTitle = "Tarn Wick";
constexpr const char* kIconName = "tarn-wick";
constexpr const char* kMenuPath = "/MenuBar";

}  // namespace

struct Tray {
    struct Item {
        Tray* tray = nullptr;
        std::string id;
        GtkWidget* widget = nullptr;           // in the fallback icon's menu
        DbusmenuMenuitem* exported = nullptr;  // in the menu served over D-Bus
        bool enabled = true;
    };

    Shell* shell = nullptr;
    std::vector<std::unique_ptr<Item>> items;
    std::string click_id;  // chosen by a click on the icon itself; may be empty
    std::string status;
    GtkWidget* menu = nullptr;
    DbusmenuServer* menu_server = nullptr;
    std::unique_ptr<StatusNotifier> notifier;  // nullptr without a session bus
    GtkStatusIcon* fallback = nullptr;

    void choose(const std::string& id) {
        for (const auto& item : items) {
            if (item->id == id && item->enabled) {
                shell->callbacks->tray_menu(shell->callbacks->user, id.c_str());
                return;
            }
        }
    }
    void popup_menu();
    void use_fitting_form();
    void show_fallback();
    void drop_fallback();
};

namespace {

void on_gtk_item(GtkMenuItem*, gpointer p) {
    const auto* item = static_cast<Tray::Item*>(p);
    item->tray->choose(item->id);
}

void on_exported_item(DbusmenuMenuitem*, guint, gpointer p) {
    const auto* item = static_cast<Tray::Item*>(p);
    item->tray->choose(item->id);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// A left click counts on the release of the button: the press is taken here
// so that the icon does not act on it (nor on a double click's second press).
gboolean on_fallback_press(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    return event->button == 1 ? TRUE : FALSE;
}

gboolean on_fallback_release(GtkStatusIcon*, GdkEventButton* event, gpointer p) {
    Tray& t = *static_cast<Tray*>(p);
    if (event->button != 1) return FALSE;
    if (!t.click_id.empty()) t.choose(t.click_id);
    return TRUE;
}

void on_fallback_popup(GtkStatusIcon* icon, guint button, guint time, gpointer p) {
    Tray& t = *static_cast<Tray*>(p);
    gtk_menu_popup(GTK_MENU(t.menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// The folder for the item's IconThemePath: the theme root when the icon
// lies in an installed hicolor theme, otherwise the folder holding it.
std::string icon_theme_path() {
    namespace fs = std::filesystem;
    const fs::path dir = icon_theme_dir();
    if (dir.empty()) return {};
    if (dir.parent_path().parent_path().filename() == "hicolor")
        return dir.parent_path().parent_path().parent_path().string();
    return dir.string();
}

GtkWidget* build_gtk_menu(Tray& t, const tw_shell_tray_item* items, size_t count) {
    GtkWidget* menu = gtk_menu_new();
    for (size_t i = 0; i < count; ++i) {
        Tray::Item& item = *t.items[i];
        item.widget = gtk_menu_item_new_with_label(items[i].label);
        g_signal_connect(item.widget, "activate", G_CALLBACK(on_gtk_item), &item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item.widget);
    }
    gtk_widget_show_all(menu);
    // Kept while the tray lives, whichever form shows it.
    g_object_ref_sink(menu);
    return menu;
}

DbusmenuServer* export_menu(Tray& t, const tw_shell_tray_item* items, size_t count) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(root, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (size_t i = 0; i < count; ++i) {
        Tray::Item& item = *t.items[i];
        item.exported = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item.exported, DBUSMENU_MENUITEM_PROP_LABEL, items[i].label);
        dbusmenu_menuitem_property_set_bool(item.exported, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        dbusmenu_menuitem_property_set_bool(item.exported, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
        g_signal_connect(item.exported, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(on_exported_item), &item);
        dbusmenu_menuitem_child_append(root, item.exported);
        g_object_unref(item.exported);  // the root holds it
    }
    DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(server, root);
    g_object_unref(root);  // the server holds it
    return server;
}

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void Tray::show_fallback() {
    if (fallback != nullptr) return;
    GdkPixbuf* icon = app_icon();
    fallback = icon != nullptr ? gtk_status_icon_new_from_pixbuf(icon)
                               : gtk_status_icon_new_from_icon_name(kIconName);
    if (icon != nullptr) g_object_unref(icon);
    gtk_status_icon_set_name(fallback, kItemId);
    gtk_status_icon_set_title(fallback, kTitle);
    if (!status.empty()) gtk_status_icon_set_tooltip_text(fallback, status.c_str());
    g_signal_connect(fallback, "button-press-event", G_CALLBACK(on_fallback_press), this);
    g_signal_connect(fallback, "button-release-event", G_CALLBACK(on_fallback_release), this);
    g_signal_connect(fallback, "popup-menu", G_CALLBACK(on_fallback_popup), this);
    gtk_status_icon_set_visible(fallback, TRUE);
}

// At the pointer, from a D-Bus call: there is no trigger event, which
// gtk_menu_popup_at_pointer needs.
void Tray::popup_menu() {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0,
                   gtk_get_current_event_time());
}

void Tray::drop_fallback() {
    if (fallback == nullptr) return;
    gtk_status_icon_set_visible(fallback, FALSE);
    g_object_unref(fallback);
    fallback = nullptr;
}

G_GNUC_END_IGNORE_DEPRECATIONS

// The status-notifier item once a host shows it, the fallback icon
// otherwise (also while a watcher has the item but no host to show it).
void Tray::use_fitting_form() {
    if (notifier != nullptr && notifier->host_present()) {
        drop_fallback();
    } else {
        show_fallback();
    }
}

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
    if (s.tray != nullptr) {
        error = "the tray exists already";
        return 1;
    }
    auto t = std::make_unique<Tray>();
    t->shell = &s;
    for (size_t i = 0; i < count; ++i) {
        t->items.push_back(std::make_unique<Tray::Item>());
        t->items.back()->tray = t.get();
        t->items.back()->id = items[i].id;
        if (items[i].activate_on_click != 0 && t->click_id.empty()) t->click_id = items[i].id;
    }
    t->menu = build_gtk_menu(*t, items, count);

    // The item, its menu and the application's name share the session bus
    // connection, as the hosts expect. Without a bus only the fallback icon
    // is left.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        Tray* tray = t.get();
        t->menu_server = export_menu(*t, items, count);
        StatusNotifier::Look look;
        look.id = kItemId;
        look.title = kTitle;
        look.icon_name = kIconName;
        look.icon_theme_path = icon_theme_path();
        look.icon = app_icon();
        std::string why;
        t->notifier = StatusNotifier::create(
            bus, look, kMenuPath,
            {[tray] { tray->choose(tray->click_id); }, [tray] { tray->popup_menu(); },
             [tray] { tray->use_fitting_form(); }},
            why);
        if (look.icon != nullptr) g_object_unref(look.icon);
        g_object_unref(bus);
        if (t->notifier == nullptr) g_warning("tray: %s", why.c_str());
    }
    // With an item, its watcher decides the form once it has been asked.
    if (t->notifier == nullptr) t->show_fallback();
    s.tray = t.release();  // lives as long as the process
    return 0;
}

void set_tray_status(Shell& s, const char* text) {
    if (s.tray == nullptr) return;
    Tray& t = *s.tray;
    t.status = text != nullptr ? text : "";
    if (t.notifier != nullptr) t.notifier->set_tooltip(t.status);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (t.fallback != nullptr)
        gtk_status_icon_set_tooltip_text(t.fallback, t.status.empty() ? nullptr : t.status.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_tray_item_enabled(Shell& s, const char* id, bool enabled) {
    if (s.tray == nullptr || id == nullptr) return;
    for (const auto& item : s.tray->items) {
        if (item->id != id) continue;
        item->enabled = enabled;
        gtk_widget_set_sensitive(item->widget, enabled ? TRUE : FALSE);
        if (item->exported != nullptr)
            dbusmenu_menuitem_property_set_bool(item->exported, DBUSMENU_MENUITEM_PROP_ENABLED,
                                                enabled ? TRUE : FALSE);
    }
}

void set_tray_item_label(Shell& s, const char* id, const char* label) {
    if (s.tray == nullptr || id == nullptr || label == nullptr) return;
    for (const auto& item : s.tray->items) {
        if (item->id != id) continue;
        gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), label);
        if (item->exported != nullptr)
            dbusmenu_menuitem_property_set(item->exported, DBUSMENU_MENUITEM_PROP_LABEL, label);
    }
}

bool tray_host_present(Shell& s) {
    if (s.tray == nullptr) return false;
    const Tray& t = *s.tray;
    if (t.notifier != nullptr && t.notifier->host_present()) return true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return t.fallback != nullptr && gtk_status_icon_is_embedded(t.fallback) != FALSE;
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace tw::shell
