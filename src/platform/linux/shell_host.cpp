// Linux: the window shell is libtarn-wick-shell.so (GTK 3 + WebKitGTK),
// loaded with dlopen only in application mode so that worker processes never
// pay for the GUI libraries. Before loading it, a second start asks the
// running instance over D-Bus to take over; GIO alone is cheap to load.
#include "platform/shell_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/self.h"

namespace tw::platform {

namespace fs = std::filesystem;

bool under_automation() {
    const char* v = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return v != nullptr && *v != '\0';
}

namespace {

// The few GIO entry points the hand-over needs, looked up at run time.
struct Gio {
    void* (*bus_get_sync)(int bus_type, void* cancellable, void** error);
    void* (*connection_call_sync)(void* conn, const char* name, const char* path, const char* iface,
                                  const char* method, void* params, const void* reply_type,
                                  int flags, int timeout_ms, void* cancellable, void** error);
    void* (*builder_new)(const void* type);
    void (*builder_add)(void* builder, const char* format, ...);
    void (*builder_unref)(void* builder);
    void* (*variant_new)(const char* format, ...);
    void* (*variant_new_string)(const char* text);
    void (*variant_get)(void* value, const char* format, ...);
    void (*variant_unref)(void* value);
    void (*object_unref)(void* object);
    void (*error_free)(void* error);

    bool load() {
        void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return false;
        return sym(lib, "g_bus_get_sync", bus_get_sync) &&
               sym(lib, "g_dbus_connection_call_sync", connection_call_sync) &&
               sym(lib, "g_variant_builder_new", builder_new) &&
               sym(lib, "g_variant_builder_add", builder_add) &&
               sym(lib, "g_variant_builder_unref", builder_unref) &&
               sym(lib, "g_variant_new", variant_new) &&
               sym(lib, "g_variant_new_string", variant_new_string) &&
               sym(lib, "g_variant_get", variant_get) &&
               sym(lib, "g_variant_unref", variant_unref) &&
               sym(lib, "g_object_unref", object_unref) && sym(lib, "g_error_free", error_free);
        // The library stays loaded: GIO keeps threads and types alive.
    }

    template <class F>
    static bool sym(void* lib, const char* name, F& fn) {
        fn = reinterpret_cast<F>(::dlsym(lib, name));
        return fn != nullptr;
    }
};

constexpr int kBusTypeSession = 2;   // G_BUS_TYPE_SESSION
constexpr int kCallNoAutoStart = 1;  // G_DBUS_CALL_FLAGS_NO_AUTO_START
constexpr int kHandOverTimeoutMs = 5000;

// "com.tarnwick.app" -> "/com/tarnwick/app", as GApplication names its object.
std::string object_path_for(const char* app_id) {
    std::string path = "/";
    for (const char* p = app_id; *p != '\0'; ++p) {
        char c = *p;
        if (c == '.') {
            path += '/';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += c;
        } else {
            path += '_';
        }
    }
    return path;
}

}  // namespace

namespace {

// Whether some process owns the application's name on the session bus.
bool name_has_owner(Gio& gio, void* bus, const char* app_id) {
    void* err = nullptr;
    void* reply = gio.connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "NameHasOwner",
                                           gio.variant_new("(s)", app_id), nullptr, 0,
                                           kHandOverTimeoutMs, nullptr, &err);
    int owned = 0;  // gboolean
    if (reply != nullptr) {
        gio.variant_get(reply, "(b)", &owned);
        gio.variant_unref(reply);
    }
    if (err != nullptr) gio.error_free(err);
    return owned != 0;
}

}  // namespace

bool hand_over_to_running_instance(const char* app_id, bool show) {
    static Gio gio;
    if (!gio.load()) return false;
    void* err = nullptr;
    void* bus = gio.bus_get_sync(kBusTypeSession, nullptr, &err);
    if (bus == nullptr) {
        if (err != nullptr) gio.error_free(err);
        return false;
    }
    if (!show) {
        // Nothing to hand over: the running copy stays as it is.
        const bool running = name_has_owner(gio, bus, app_id);
        gio.object_unref(bus);
        return running;
    }
    // The same platform data that GTK would forward, so that the running
    // instance may take the focus.
    void* data = gio.builder_new("a{sv}");
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr && *id != '\0') {
        gio.builder_add(data, "{sv}", "desktop-startup-id", gio.variant_new_string(id));
    }
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        token != nullptr && *token != '\0') {
        gio.builder_add(data, "{sv}", "activation-token", gio.variant_new_string(token));
    }
    void* params = gio.variant_new("(a{sv})", data);
    gio.builder_unref(data);
    const std::string path = object_path_for(app_id);
    void* reply = gio.connection_call_sync(bus, app_id, path.c_str(), "org.freedesktop.Application",
                                           "Activate", params, nullptr, kCallNoAutoStart,
                                           kHandOverTimeoutMs, nullptr, &err);
    const bool taken = reply != nullptr;
    if (reply != nullptr) gio.variant_unref(reply);
    if (err != nullptr) gio.error_free(err);
    gio.object_unref(bus);
    return taken;
}

namespace {

constexpr const char* kModuleName = "libtarn-wick-shell.so";

void append_text(void* ctx, const char* text, size_t len) {
    static_cast<std::string*>(ctx)->append(text, len);
}

}  // namespace

Result<int> run_shell(const tw_shell_config& config, const tw_shell_callbacks& callbacks) {
    const fs::path exe_dir = current_exe().parent_path();
    // Beside the executable (build tree, portable copy), else the installed
    // layout bin/tarn-wick + lib/tarn-wick/libtarn-wick-shell.so.
    const fs::path candidates[] = {exe_dir / kModuleName,
                                   exe_dir.parent_path() / "lib" / "tarn-wick" / kModuleName};
    fs::path module = candidates[0];
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::exists(c, ec)) {
            module = c;
            break;
        }
    }
    ::dlerror();
    void* lib = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = ::dlerror();
        return error(std::string("cannot start the window: ") +
                     (why != nullptr ? why : module.string() + ": cannot be loaded"));
    }
    auto entry = reinterpret_cast<tw_shell_run_fn>(::dlsym(lib, TW_SHELL_ENTRY));
    if (entry == nullptr) {
        return error("cannot start the window: " + module.string() + " has no entry point " +
                     TW_SHELL_ENTRY);
    }
    // The module is never unloaded: GTK and WebKit do not support it.
    std::string why;
    const int code = entry(&config, &callbacks, append_text, &why);
    if (code < 0) {
        return error("cannot run the application: " +
                     (why.empty() ? std::string("the window shell failed") : why));
    }
    return code;
}

}  // namespace tw::platform
