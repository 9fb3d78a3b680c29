/* A stand-in StatusNotifierWatcher on the session bus for the tray tests.
 *
 *   sni_watcher [--no-host]
 *
 * Owns org.kde.StatusNotifierWatcher and prints one line per event on
 * standard output:
 *   ready                          the name is owned
 *   registered <service> <sender>  an item registered itself
 *   signal <member> <sender>       an item emitted a signal
 *                                  (org.kde.StatusNotifierItem)
 *   property <name>                a property was read
 * IsStatusNotifierHostRegistered is true unless --no-host is given; the line
 * "host" on standard input makes it true and emits
 * StatusNotifierHostRegistered. Ends when standard input closes (exit code
 * 0) or when the name is taken (exit code 1). */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* GDBus checks calls against this description before it hands them on, so call_method only ever
   sees the two methods here, each with exactly one string. main registers interfaces[0], so the
   watcher interface has to stay the first one in the node. */
static const char kXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "<signal name='StatusNotifierHostUnregistered'/>"
    "</interface></node>";

static GMainLoop* loop;
static GDBusConnection* bus;
/* Owned copies of the registered service strings, in order of registration. Entries are only
   added, so a service that registers twice is listed twice. */
static GPtrArray* items;
/* Set from the arguments in main and later by on_stdin; get_property reads it at each request, so
   a change shows at the next read. */
static gboolean host = TRUE;
/* The exit code main returns once the loop ends: 0 unless on_lost has set it to 1. */
static int status;

static void call_method(GDBusConnection* bus, const gchar* sender, const gchar* path,
                        const gchar* iface, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer data) {
    (void)data;
    const gchar* service = NULL;
    /* "&s" borrows the string from params instead of copying it. It must not be freed here, and
       the list needs its own copy because params does not outlive the call. */
    g_variant_get(params, "(&s)", &service);
    if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
        g_ptr_array_add(items, g_strdup(service));
        printf("registered %s %s\n", service, sender);
        /* Standard output is fully buffered when it goes to a pipe; without the flush a waiting
           test would not see the line until much later. */
        fflush(stdout);
        g_dbus_connection_emit_signal(bus, NULL, path, iface, "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", service), NULL);
    }
    /* Both methods get this empty reply. For RegisterStatusNotifierHost it is the only effect: no
       line is printed and host stays as it is. */
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* get_property(GDBusConnection* bus, const gchar* sender, const gchar* path,
                              const gchar* iface, const gchar* name, GError** error,
                              gpointer data) {
    (void)bus, (void)sender, (void)path, (void)iface, (void)error, (void)data;
    /* A GetAll request reaches this function once for each readable property, so it prints three
       lines. */
    printf("property %s\n", name);
    fflush(stdout);
    if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(host);
    if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    /* What remains is RegisteredStatusNotifierItems. The length is passed because the pointer
       array has no closing NULL; with no items the result is an empty array. */
    return g_variant_new_strv((const gchar* const*)items->pdata, (gssize)items->len);
}

static void on_item_signal(GDBusConnection* bus, const gchar* sender, const gchar* path,
                           const gchar* iface, const gchar* signal, GVariant* params,
                           gpointer data) {
    (void)bus, (void)path, (void)iface, (void)params, (void)data;
    printf("signal %s %s\n", signal, sender);
    fflush(stdout);
}

static void on_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)name, (void)data;
    printf("ready\n");
    fflush(stdout);
}

/* Runs from the main loop, as the answer to the name request arrives there, so loop is already set
   when it is quit. */
static void on_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus, (void)data;
    fprintf(stderr, "sni_watcher: cannot own %s\n", name);
    status = 1;
    g_main_loop_quit(loop);
}

static gboolean on_stdin(GIOChannel* ch, GIOCondition cond, gpointer data) {
    (void)cond, (void)data;
    gchar* line = NULL;
    /* End of input and a read error both end the program, with the exit code left as it was. */
    if (g_io_channel_read_line(ch, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    /* The line still carries its newline, which g_strstrip removes in place along with surrounding
       blanks. */
    if (strcmp(g_strstrip(line), "host") == 0) {
        host = TRUE;
        g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierHostRegistered", NULL, NULL);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    host = !(argc > 1 && strcmp(argv[1], "--no-host") == 0);
    items = g_ptr_array_new_with_free_func(g_free);
    GError* e = NULL;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &e);
    /* Without a session bus the exit code is 2, apart from the 1 for a name that is taken. */
    if (bus == NULL) {
        fprintf(stderr, "sni_watcher: %s\n", e->message);
        return 2;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, NULL);
    static const GDBusInterfaceVTable vtable = {call_method, get_property, NULL, {0}};
    /* The object and the signal subscription come before the name is requested: a client may call
       as soon as the name appears, and must then find the object and have its signals seen. */
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                      NULL, NULL, NULL);
    /* The NULL sender, member and path match everything, so each signal of this interface is
       reported, whichever item sends it. */
    g_dbus_connection_signal_subscribe(bus, NULL, "org.kde.StatusNotifierItem", NULL, NULL, NULL,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, NULL, NULL);
    /* Without DO_NOT_QUEUE the request would wait in line behind the present owner; with it, a
       taken name leads to on_lost at once. */
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_acquired, on_lost, NULL,
                                 NULL);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    loop = g_main_loop_new(NULL, FALSE);
    g_main_loop_run(loop);
    return status;
}
