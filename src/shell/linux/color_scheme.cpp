// The desktop's light or dark choice, for the page's prefers-color-scheme.
// The XDG desktop portal's org.freedesktop.appearance color-scheme (0 no
// preference, 1 dark, 2 light) is read once at start and followed through
// its SettingChanged signal. WebKitGTK takes the page's scheme from the
// toolkit's settings (gtk-application-prefer-dark-theme, or a theme whose
// name ends in "-dark"), so the portal's choice is set there. Without a
// portal, or with no preference, the toolkit's own settings stay as they
// were at start.
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
constexpr char kPreferDark[] = "gtk-application-prefer-dark-theme";

struct ColorScheme {
    GtkSettings* settings = nullptr;
    // The toolkit's own choice at start, for "no preference".
    gboolean prefer_dark_at_start = FALSE;
};

void apply(ColorScheme& c, GVariant* value) {
    // Read answers the value inside another variant on the portal's first
    // versions; the signal and ReadOne give it once.
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(v);
        const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : c.prefer_dark_at_start;
        gboolean now = FALSE;
        g_object_get(c.settings, kPreferDark, &now, nullptr);
        if (now != dark) g_object_set(c.settings, kPreferDark, dark, nullptr);
    }
    g_variant_unref(v);
}

void on_read(GObject* bus, GAsyncResult* result, gpointer p) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (reply == nullptr) return;  // no portal, or it does not know the key
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(*static_cast<ColorScheme*>(p), value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* params, gpointer p) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
        apply(*static_cast<ColorScheme*>(p), value);
    }
    g_variant_unref(value);
}

}  // namespace

void follow_desktop_color_scheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;
    // The bus reference and this state live as long as the process: the
    // subscription holds them.
    auto* c = new ColorScheme{settings, FALSE};
    g_object_get(settings, kPreferDark, &c->prefer_dark_at_start, nullptr);
    g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                       kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_setting_changed, c, nullptr);
    // Asked without waiting: the answer changes the page's scheme when it
    // comes, and a portal that starts slowly does not hold up the window.
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_read, c);
}

}  // namespace tw::shell
