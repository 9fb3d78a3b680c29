/*
 * Puts the program's tray icon on the session bus as a StatusNotifierItem object and keeps it
 * registered with whichever watcher is running. create exports the object, then asks for a bus
 * name and watches for the watcher; once both exist, try_register announces the item and
 * query_host asks whether a host displays it. GDBus callbacks drive these steps, and they share
 * one heap-allocated State. Hosts read the icon, title and tooltip through get_property, and their
 * clicks reach the owner's handlers through call_method. The changed handler tells the owner to
 * look at registered and host_present again.
 */
#include "shell/linux/status_notifier.h"

#include <unistd.h>

#include <utility>

#include "shell/core/tray_pixmap.h"

namespace tw::shell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Sizes of the pictures for hosts that cannot resolve the icon by name.
constexpr int kPixmapSizes[] = {16, 22, 32, 48, 64};

// GDBus checks incoming calls against this description, so a member missing here does not reach
// call_method or get_property. The types must match the variants that get_property builds.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// With no children to infer the element type from, GVariant needs it spelled out. The result is
// floating, so the container or the property reply that receives it takes it over.
GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The icon in each size as a(iiay); an empty array without an icon.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const int size : kPixmapSizes) {
        if (icon == nullptr) break;
        // The target is square, so an icon that is not square gets stretched. A size that fails to
        // scale is left out and the others still go in.
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_HYPER);
        if (scaled == nullptr) continue;
        // The conversion is used for 8-bit samples only. Another depth gives an empty vector,
        // which the check below skips, so no picture with wrong bytes is published.
        const auto argb = gdk_pixbuf_get_bits_per_sample(scaled) != 8
                              ? std::vector<std::uint8_t>{}
                              : core::argb32_network_order(gdk_pixbuf_read_pixels(scaled), size,
                                                           size, gdk_pixbuf_get_rowstride(scaled),
                                                           gdk_pixbuf_get_n_channels(scaled));
        g_object_unref(scaled);
        if (argb.empty()) continue;
        // The byte array is copied into the variant, so argb may go at the end of the pass. For
        // size 22 the entry is (22, 22, bytes).
        g_variant_builder_add_value(
            &b, g_variant_new(
                    "(ii@ay)", size, size,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1)));
    }
    return g_variant_builder_end(&b);
}

// Reply callbacks ask this before they touch their user data: the destructor cancels pending
// calls, so after a cancellation the State may no longer exist.
bool cancelled(const GError* e) {
    return e != nullptr && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Its address is the user data of the GDBus registrations and calls, so it must not move in
// memory. Moving the unique_ptr that holds it is fine, as the object itself stays put.
struct StatusNotifier::State {
    GDBusConnection* bus = nullptr;
    StatusNotifier::Look look;
    std::string menu_path;
    StatusNotifier::Handlers handlers;
    std::string service;  // our well-known name
    // Built once in create and held as a full reference, because hosts may read the property
    // repeatedly.
    GVariant* pixmaps = nullptr;
    std::string tooltip;

    // Zero in any of these ids means that step was not reached or failed; the destructor skips it.
    guint object_id = 0;
    guint owner_id = 0;
    guint watch_id = 0;
    guint host_signal_id = 0;
    // Cancels the calls to the current watcher when it goes.
    GCancellable* calls = nullptr;

    bool name_owned = false;
    std::string watcher;  // the watcher's unique name; empty without one
    bool registered = false;
    // Counts only together with registered; forget_watcher clears both.
    bool host_registered = false;

    ~State();
    void try_register();
    void query_host();
    void forget_watcher();
    void changed() {
        if (handlers.changed) handlers.changed();
    }
};

// Also cleans up after a create that failed halfway. Pending calls are cancelled first, and the
// bus reference goes last because unsubscribing and unregistering still need the connection.
StatusNotifier::State::~State() {
    forget_watcher();
    if (host_signal_id != 0) g_dbus_connection_signal_unsubscribe(bus, host_signal_id);
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (owner_id != 0) g_bus_unown_name(owner_id);
    if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
    if (bus != nullptr) g_object_unref(bus);
}

// Drops the registration and cancels its calls, but keeps the watcher's name, so that regaining
// our own name can register again. It does not report the change; callers do that where it is
// wanted.
void StatusNotifier::State::forget_watcher() {
    if (calls != nullptr) {
        g_cancellable_cancel(calls);
        g_object_unref(calls);
        calls = nullptr;
    }
    registered = false;
    host_registered = false;
}

// Registers the item with the current watcher once both the name and the
// watcher exist.
void StatusNotifier::State::try_register() {
    // The name and the watcher may turn up in either order. The first event stops here and the
    // second one goes through.
    if (!name_owned || watcher.empty()) return;
    forget_watcher();
    // A cancelled GCancellable stays cancelled, so each attempt needs a new one.
    calls = g_cancellable_new();
    // The call goes to the watcher's unique name, not the well-known one, so a successor cannot
    // receive a call meant for its predecessor.
    g_dbus_connection_call(
        bus, watcher.c_str(), kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, calls,
        [](GObject* source, GAsyncResult* res, gpointer p) {
            GError* e = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
            if (cancelled(e)) {
                g_error_free(e);
                return;
            }
            auto& self = *static_cast<State*>(p);
            if (reply != nullptr) g_variant_unref(reply);
            self.registered = e == nullptr;
            if (e != nullptr) g_error_free(e);
            // After a success the owner hears nothing until query_host has its answer, so it does
            // not see a half-known state. A failure is reported at once.
            if (self.registered) {
                self.query_host();
            } else {
                self.changed();
            }
        },
        this);
}

// Asks the watcher whether a host shows its items; a watcher that cannot
// tell counts as showing them.
void StatusNotifier::State::query_host() {
    // Shares the cancellable made by try_register, so forget_watcher stops this call too. Call it
    // only while registered.
    g_dbus_connection_call(
        bus, watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, calls,
        [](GObject* source, GAsyncResult* res, gpointer p) {
            GError* e = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
            if (cancelled(e)) {
                g_error_free(e);
                return;
            }
            auto& self = *static_cast<State*>(p);
            // Only a boolean false turns this off: a reply holding false gives false, while an
            // error or a value of another type leaves it true.
            self.host_registered = true;
            if (reply != nullptr) {
                GVariant* v = nullptr;
                g_variant_get(reply, "(v)", &v);
                if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN))
                    self.host_registered = g_variant_get_boolean(v) != FALSE;
                g_variant_unref(v);
                g_variant_unref(reply);
            }
            if (e != nullptr) g_error_free(e);
            self.changed();
        },
        this);
}

namespace {

using State = StatusNotifier::State;

// The four fields are icon name, pictures, title and descriptive text. Our text goes into the
// title field and the rest stays empty.
GVariant* tooltip_variant(const State& s) {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), s.tooltip.c_str(), "");
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GError** error, gpointer p) {
    const State& s = *static_cast<State*>(p);
    const std::string n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(s.look.id.c_str());
    if (n == "Title") return g_variant_new_string(s.look.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName") return g_variant_new_string(s.look.icon_name.c_str());
    if (n == "IconThemePath") return g_variant_new_string(s.look.icon_theme_path.c_str());
    // GDBus drops one reference to whatever is returned. The other values are new and floating,
    // but this one is kept by State, so it needs an extra reference.
    if (n == "IconPixmap") return g_variant_ref(s.pixmaps);
    if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
        return g_variant_new_string("");
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
    if (n == "ToolTip") return tooltip_variant(s);
    // False tells hosts that the item can be activated, so a primary click should call Activate
    // and not just open the menu.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(s.menu_path.c_str());
    // GDBus expects an error to be set whenever null is returned.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void call_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer p) {
    State& s = *static_cast<State*>(p);
    const std::string m = method;
    // Answer first: the host waits for the reply, not for the window.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Both kinds of click do the same thing, and the pointer coordinates are ignored. Without a
    // handler the call is still answered but has no further effect.
    if ((m == "Activate" || m == "SecondaryActivate") && s.handlers.activate) {
        s.handlers.activate();
    } else if (m == "ContextMenu" && s.handlers.context_menu) {
        s.handlers.context_menu();
    }
    // Scroll: the item has nothing to scroll through.
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer p) {
    State& s = *static_cast<State*>(p);
    s.name_owned = true;
    s.try_register();
}

// Also runs when the name could not be had in the first place. The watcher stays remembered, so
// on_name_acquired can register again.
void on_name_lost(GDBusConnection*, const gchar*, gpointer p) {
    State& s = *static_cast<State*>(p);
    s.name_owned = false;
    s.forget_watcher();
    s.changed();
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer p) {
    State& s = *static_cast<State*>(p);
    s.watcher = owner;
    s.try_register();
}

// GDBus also calls this at the start when no watcher is running, so the owner learns early that
// the icon has no taker.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer p) {
    State& s = *static_cast<State*>(p);
    s.watcher.clear();
    s.forget_watcher();
    s.changed();
}

void on_host_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                    GVariant*, gpointer p) {
    State& s = *static_cast<State*>(p);
    // The signal's name is not examined: whichever one the watcher sends, the host state is asked
    // for afresh. Signals before registration are dropped, since a successful registration asks by
    // itself.
    if (s.registered && s.watcher == sender) s.query_host();
}

}  // namespace

// Returns null and fills error when the object cannot be exported. Success means only that the
// item is exported; registration follows later from the main loop, so registered is still false on
// return.
std::unique_ptr<StatusNotifier> StatusNotifier::create(GDBusConnection* bus, const Look& look,
                                                       const std::string& menu_path,
                                                       Handlers handlers, std::string& error) {
    auto s = std::make_unique<State>();
    s->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    s->look = look;
    s->look.icon = nullptr;  // only its pictures are kept
    s->menu_path = menu_path;
    s->handlers = std::move(handlers);
    // The process id keeps names of several running programs apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1".
    s->service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // Reads the caller's look, as the copy's icon was just cleared. The builder's result is
    // floating, so it is sunk into a reference State owns.
    s->pixmaps = g_variant_ref_sink(icon_pixmaps(look.icon));

    GError* e = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &e);
    if (node == nullptr) {
        error = std::string("the tray item's interface: ") + e->message;
        g_error_free(e);
        return nullptr;
    }
    static const GDBusInterfaceVTable vtable = {call_method, get_property, nullptr, {}};
    // The object is exported before the name is requested, so a host that reacts to the
    // registration finds its properties in place.
    s->object_id = g_dbus_connection_register_object(
        bus, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface), &vtable, s.get(),
        nullptr, &e);
    g_dbus_node_info_unref(node);
    if (s->object_id == 0) {
        error = std::string("the tray item cannot be exported: ") + e->message;
        g_error_free(e);
        return nullptr;
    }
    // No sender is given because the watcher's unique name changes when it restarts;
    // on_host_signal compares senders instead.
    s->host_signal_id = g_dbus_connection_signal_subscribe(
        bus, nullptr, kWatcherInterface, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_host_signal, s.get(), nullptr);
    // Without queueing, a name that is already taken leads to on_name_lost rather than a wait in
    // line.
    s->owner_id =
        g_bus_own_name_on_connection(bus, s->service.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     on_name_acquired, on_name_lost, s.get(), nullptr);
    s->watch_id =
        g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, s.get(), nullptr);
    return std::unique_ptr<StatusNotifier>(new StatusNotifier(std::move(s)));
}

StatusNotifier::StatusNotifier(std::unique_ptr<State> state) : s_(std::move(state)) {}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
StatusNotifier::~StatusNotifier() = default;

void StatusNotifier::set_tooltip(const std::string& text) {
    if (text == s_->tooltip) return;
    // Stored before the signal goes out: NewToolTip carries no text, and hosts answer it by
    // reading the ToolTip property again. An unchanged text sends nothing.
    s_->tooltip = text;
    g_dbus_connection_emit_signal(s_->bus, nullptr, kItemPath, kItemInterface, "NewToolTip",
                                  nullptr, nullptr);
}

bool StatusNotifier::registered() const {
    return s_->registered;
}

// A watcher may accept the item while nothing draws it, so registration alone does not mean that
// the user sees an icon.
bool StatusNotifier::host_present() const {
    return s_->registered && s_->host_registered;
}

}  // namespace tw::shell
