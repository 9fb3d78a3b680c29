// The running application's end of the single-instance channel: the method
// Request(s) → (s) on its own D-Bus object, beside the org.gtk.Application
// interfaces that GApplication exports there. Requests from another user
// (a session bus shared across users) or longer than 64 KiB are refused
// before the program sees them.
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

constexpr gsize kMaxRequest = 64 * 1024;
constexpr const char* kInterface = "com.tarnwick.app.CommandLine";

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='com.tarnwick.app.CommandLine'>"
    "    <method name='Request'>"
    "      <arg type='s' name='request' direction='in'/>"
    "      <arg type='s' name='answer' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// The Unix user of the connection that sent the message, or -1.
gint64 sender_uid(GDBusConnection* bus, const gchar* sender) {
    if (sender == nullptr) return -1;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return -1;
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
    return uid;
}

void on_method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                    gpointer p) {
    Shell& s = *static_cast<Shell*>(p);
    if (g_strcmp0(method, "Request") != 0) {
        g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    if (sender_uid(bus, sender) != static_cast<gint64>(getuid())) {
        g_dbus_method_invocation_return_error_literal(
            call, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "请求来自其他用户，已拒绝");
        return;
    }
    const gchar* request = nullptr;
    g_variant_get(params, "(&s)", &request);
    const gsize len = request != nullptr ? strlen(request) : 0;
    if (len > kMaxRequest) {
        g_dbus_method_invocation_return_error_literal(
            call, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED, "请求过长，已拒绝");
        return;
    }
    if (s.callbacks->channel_request == nullptr || !s.life.running()) {
        g_dbus_method_invocation_return_error_literal(call, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "程序不接受命令行请求");
        return;
    }
    std::string answer;
    s.callbacks->channel_request(
        s.callbacks->user, request, len,
        [](void* ctx, const char* text, size_t n) {
            static_cast<std::string*>(ctx)->append(text, n);
        },
        &answer);
    // The answer is the program's JSON text; D-Bus carries only UTF-8.
    if (!g_utf8_validate(answer.data(), static_cast<gssize>(answer.size()), nullptr)) {
        g_dbus_method_invocation_return_error_literal(call, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "回答不是 UTF-8");
        return;
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(s)", answer.c_str()));
}

}  // namespace

void serve_instance_channel(Shell& s) {
    GApplication* app = G_APPLICATION(s.app);
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    const gchar* path = g_application_get_dbus_object_path(app);
    if (bus == nullptr || path == nullptr) return;
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (node == nullptr) return;
    GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(node, kInterface);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    GError* err = nullptr;
    // Registered for the rest of the process, like the application itself.
    if (g_dbus_connection_register_object(bus, path, iface, &vtable, &s, nullptr, &err) == 0 &&
        err != nullptr) {
        g_error_free(err);
    }
}

}  // namespace tw::shell
