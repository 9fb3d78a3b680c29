/* Stand-in desktop services on the session bus.
 *
 *   fake_desktop [--watcher] [--notifications FILE] [--markup] [--color-scheme N]
 *
 * --watcher owns org.kde.StatusNotifierWatcher and accepts every item and
 * host (a tray host is present). --notifications owns
 * org.freedesktop.Notifications and appends one JSON line per Notify call
 * to FILE: {"app":…,"replaces":n,"summary":…,"body":…}; with --markup it
 * says that it reads markup in the body ("body-markup"). --color-scheme owns
 * the XDG desktop portal (org.freedesktop.portal.Desktop) with its Settings
 * interface, whose org.freedesktop.appearance color-scheme is N (0 no
 * preference, 1 dark, 2 light); a line "color-scheme N" on standard input
 * changes it and sends SettingChanged. Prints "ready" on standard output
 * once every name is owned; runs until killed. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* GDBus checks incoming calls against this description before they reach on_method, so a call with
   another signature is answered with an error and the handler can unpack its arguments without
   testing their types. A method added here needs its own branch in on_method, and the reply there
   must have the declared out types. */
static const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

/* The order of Notify's arguments matters to record_notify, which picks them by position: 0 is the
   application's name, 1 the id to replace, 3 the summary and 4 the body. */
static const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

/* Read and ReadOne share one signature, so portal_settings_call unpacks both with the same code
   and tells them apart only when it wraps the value. */
static const char* kPortalSettingsXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadAll'><arg type='as' direction='in'/>"
    "<arg type='a{sa{sv}}' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

/* Used both to export the object and to send SettingChanged; the two must agree, or clients that
   subscribed on this object would miss the signal. */
static const char* kPortalPath = "/org/freedesktop/portal/desktop";
static const char* kAppearance = "org.freedesktop.appearance";

/* Stays NULL without --notifications. The notifications object is exported only when this is set,
   so record_notify can open it without a test. */
static const char* g_log_file = NULL;
/* main sets it from the command line and on_stdin_line replaces it later; the portal's replies
   read it afresh at the time of the call. */
static guint32 g_color_scheme = 0;
/* Owns its strings and frees them with g_free. Entries are appended in the order of registration
   and not taken out again, so an item that registers twice is listed twice. */
static GPtrArray* g_items = NULL;
/* Starts at 1 because 0 is not a valid notification id: in the "replaces" argument it means that
   nothing is replaced. */
static guint g_next_id = 1;
static int g_markup = 0;
/* "ready" is printed when g_names_owned reaches this number, so main must set it before the main
   loop can deliver the first acquired name. */
static int g_names_wanted = 0;
static int g_names_owned = 0;

/* A JSON string literal of a UTF-8 text. */
static void append_json_string(GString* out, const char* text) {
    g_string_append_c(out, '"');
    /* The bytes are read as unsigned: with a signed char, the bytes of a multi-byte UTF-8
       character would be negative, pass the test for control characters below and be escaped
       wrongly. */
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            g_string_append_c(out, '\\');
            g_string_append_c(out, (char)*p);
        } else if (*p < 0x20) {
            g_string_append_printf(out, "\\u%04x", *p);
        } else {
            g_string_append_c(out, (char)*p);
        }
    }
    g_string_append_c(out, '"');
}

static void record_notify(GVariant* params) {
    const char *app = NULL, *icon = NULL, *summary = NULL, *body = NULL;
    guint32 replaces = 0;
    /* "&s" borrows the text from params instead of copying it, so these pointers need no freeing
       and hold only as long as params does. */
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 1, "u", &replaces);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    GString* line = g_string_new("{\"app\":");
    append_json_string(line, app);
    g_string_append_printf(line, ",\"replaces\":%u,\"summary\":", replaces);
    append_json_string(line, summary);
    g_string_append(line, ",\"body\":");
    append_json_string(line, body);
    g_string_append(line, "}\n");
    /* Opened and closed for one record, so the line has left this process's buffers before
       on_method answers. A client that has its reply can therefore find its line in the file. If
       the file cannot be opened, the record is dropped and the call still succeeds. */
    FILE* f = fopen(g_log_file, "a");
    if (f != NULL) {
        fputs(line->str, f);
        fclose(f);
    }
    g_string_free(line, TRUE);
}

/* The portal's settings: only the appearance's color-scheme. Read answers
 * the value inside a second variant, as the portal's first versions did;
 * ReadOne answers it once. */
static void portal_settings_call(const char* method, GVariant* params, GDBusMethodInvocation* inv) {
    if (strcmp(method, "ReadAll") == 0) {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        /* The builder is nested by hand: a dictionary entry holds the namespace and then an inner
           dictionary of its keys. The two close calls below end the inner dictionary first and
           then the entry. The caller's namespace list is not looked at. */
        g_variant_builder_open(&all, G_VARIANT_TYPE("{sa{sv}}"));
        g_variant_builder_add(&all, "s", kAppearance);
        g_variant_builder_open(&all, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&all, "{sv}", "color-scheme", g_variant_new_uint32(g_color_scheme));
        g_variant_builder_close(&all);
        g_variant_builder_close(&all);
        /* g_variant_new ends the outer builder itself, so it is neither closed nor cleared here. */
        g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sa{sv}})", &all));
        return;
    }
    const char *ns = NULL, *key = NULL;
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (strcmp(ns, kAppearance) != 0 || strcmp(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    GVariant* value = g_variant_new_uint32(g_color_scheme);
    /* The "(v)" below adds one variant in any case. With scheme 1, ReadOne answers a variant
       holding 1, while Read answers a variant holding a variant holding 1. */
    if (strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
}

/* Kept for on_stdin_line, whose callback is given no connection. main sets it before it installs
   the watch on standard input. */
static GDBusConnection* g_conn = NULL;

/* "color-scheme N" on standard input: the new value, announced. */
static gboolean on_stdin_line(GIOChannel* in, GIOCondition cond, gpointer user) {
    (void)cond, (void)user;
    gchar* line = NULL;
    /* FALSE removes the watch, so the end of input stops further changes while the services go on
       running. No line was handed over in that case, and nothing is left to free. */
    if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return FALSE;
    unsigned value = 0;
    if (sscanf(line, "color-scheme %u", &value) == 1) {
        /* Stored before the signal goes out, so that a client which reads the setting in answer to
           the signal gets the new value. */
        g_color_scheme = value;
        g_dbus_connection_emit_signal(
            g_conn, NULL, kPortalPath, "org.freedesktop.portal.Settings", "SettingChanged",
            g_variant_new("(ssv)", kAppearance, "color-scheme", g_variant_new_uint32(value)), NULL);
        /* The signal is flushed to the bus before "changed" is printed; a test that waits for that
           word knows that the signal has been sent. A line that does not parse gets no such
           answer. */
        g_dbus_connection_flush_sync(g_conn, NULL, NULL);
        puts("changed");
        fflush(stdout);
    }
    g_free(line);
    return TRUE;
}

/* One handler serves the three interfaces, since they share kVTable; it tells them apart by the
   interface name and takes what remains for the watcher. */
static void on_method(GDBusConnection* conn, const char* sender, const char* path,
                      const char* iface, const char* method, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer user) {
    (void)path, (void)user;
    if (strcmp(iface, "org.freedesktop.Notifications") == 0) {
        if (strcmp(method, "Notify") == 0) {
            record_notify(params);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", g_next_id++));
        } else if (strcmp(method, "GetCapabilities") == 0) {
            /* "^as" reads up to the first NULL: without markup the list ends after "body", with it
               after "body-markup". */
            const char* caps[] = {"body", g_markup ? "body-markup" : NULL, NULL};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
        } else if (strcmp(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(ssss)", "fake_desktop", "tarn-wick-tests", "1", "1.2"));
        } else {
            /* CloseNotification ends up here and gets an empty reply; no NotificationClosed signal
               follows. */
            g_dbus_method_invocation_return_value(inv, NULL);
        }
        return;
    }
    if (strcmp(iface, "org.freedesktop.portal.Settings") == 0) {
        portal_settings_call(method, params, inv);
        return;
    }
    /* The watcher: an item registers by its bus name or its object path. */
    const char* arg = NULL;
    g_variant_get(params, "(&s)", &arg);
    if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
        /* An object path alone does not say whose it is, so the caller's unique name goes in
           front: sender ":1.42" with "/StatusNotifierItem" gives ":1.42/StatusNotifierItem". A bus
           name is kept as it came. */
        char* item = arg[0] == '/' ? g_strconcat(sender, arg, NULL) : g_strdup(arg);
        /* The array takes over the string; item stays valid for the signal below because entries
           are not removed. */
        g_ptr_array_add(g_items, item);
        g_dbus_connection_emit_signal(
            conn, NULL, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "StatusNotifierItemRegistered", g_variant_new("(s)", item), NULL);
    }
    /* RegisterStatusNotifierHost gets this empty reply too, without being stored. */
    g_dbus_method_invocation_return_value(inv, NULL);
}

static GVariant* on_get_property(GDBusConnection* conn, const char* sender, const char* path,
                                 const char* iface, const char* name, GError** error,
                                 gpointer user) {
    (void)conn, (void)sender, (void)path, (void)iface, (void)error, (void)user;
    /* This one belongs to the portal, the others to the watcher. Whatever is not named here falls
       through to the item list, so a new property needs its own test above that. */
    if (strcmp(name, "version") == 0) return g_variant_new_uint32(2);
    if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder b;
    /* Giving the type at the start lets an empty list become a valid empty array of strings. */
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < g_items->len; ++i) {
        g_variant_builder_add(&b, "s", (const char*)g_ptr_array_index(g_items, i));
    }
    return g_variant_builder_end(&b);
}

static const GDBusInterfaceVTable kVTable = {on_method, on_get_property, NULL, {0}};

static void export(GDBusConnection* conn, const char* xml, const char* path) {
    GError* err = NULL;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &err);
    /* Registers the first interface of the node only, so each description holds one. The call
       returns 0 on failure. */
    if (info == NULL || g_dbus_connection_register_object(conn, path, info->interfaces[0], &kVTable,
                                                          NULL, NULL, &err) == 0) {
        fprintf(stderr, "fake_desktop: %s\n", err != NULL ? err->message : "cannot export");
        exit(2);
    }
    g_dbus_node_info_unref(info);
}

static void on_name_acquired(GDBusConnection* conn, const char* name, gpointer user) {
    (void)conn, (void)name, (void)user;
    /* Runs once per name, from the main loop. With --watcher and --color-scheme two names are
       wanted, and the second call prints "ready". */
    if (++g_names_owned == g_names_wanted) {
        puts("ready");
        fflush(stdout);
    }
}

static void on_name_lost(GDBusConnection* conn, const char* name, gpointer user) {
    (void)conn, (void)user;
    /* The names are requested with DO_NOT_QUEUE, so a name that another process holds is reported
       here instead of being waited for. Ending the process keeps a test from talking to the other
       owner. */
    fprintf(stderr, "fake_desktop: cannot own %s\n", name);
    exit(2);
}

int main(int argc, char** argv) {
    gboolean watcher = FALSE;
    gboolean portal = FALSE;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--markup") == 0) {
            g_markup = 1;
        } else if (strcmp(argv[i], "--watcher") == 0) {
            watcher = TRUE;
        } else if (strcmp(argv[i], "--notifications") == 0 && i + 1 < argc) {
            /* The value is taken only if another argument follows; an option left without its
               value falls through to the usage text and exit code 2. */
            g_log_file = argv[++i];
        } else if (strcmp(argv[i], "--color-scheme") == 0 && i + 1 < argc) {
            portal = TRUE;
            g_color_scheme = (guint32)strtoul(argv[++i], NULL, 10);
        } else {
            fprintf(stderr,
                    "usage: fake_desktop [--watcher] [--notifications FILE] [--markup] "
                    "[--color-scheme N]\n");
            return 2;
        }
    }
    GError* err = NULL;
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &err);
    if (conn == NULL) {
        fprintf(stderr, "fake_desktop: %s\n", err->message);
        return 2;
    }
    g_items = g_ptr_array_new_with_free_func(g_free);
    g_conn = conn;
    g_names_wanted = (watcher ? 1 : 0) + (g_log_file != NULL ? 1 : 0) + (portal ? 1 : 0);
    if (watcher) {
        /* The object is exported before its name is requested, so that a client which sees the
           name appear finds the object already there. */
        export(conn, kWatcherXml, "/StatusNotifierWatcher");
        g_bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                     on_name_lost, NULL, NULL);
    }
    if (g_log_file != NULL) {
        export(conn, kNotificationsXml, "/org/freedesktop/Notifications");
        g_bus_own_name_on_connection(conn, "org.freedesktop.Notifications",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                     on_name_lost, NULL, NULL);
    }
    if (portal) {
        export(conn, kPortalSettingsXml, kPortalPath);
        g_bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                     on_name_lost, NULL, NULL);
        /* G_IO_HUP wakes the callback when the other end closes, and the failed read then removes
           the watch. Without the portal, standard input is not read. */
        g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN | G_IO_HUP, on_stdin_line, NULL);
    }
    /* With no name to own, on_name_acquired is not called, so "ready" has to be printed here. */
    if (g_names_wanted == 0) {
        puts("ready");
        fflush(stdout);
    }
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
