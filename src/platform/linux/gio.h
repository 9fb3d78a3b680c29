// The few GIO entry points that talk to the running instance over the
// session bus, looked up at run time: a start that only hands over, or a
// subcommand, never loads the GUI libraries (nor links GIO).
#pragma once

#include <dlfcn.h>

#include <string>

namespace tw::platform {

inline constexpr int kBusTypeSession = 2;   // G_BUS_TYPE_SESSION
inline constexpr int kCallNoAutoStart = 1;  // G_DBUS_CALL_FLAGS_NO_AUTO_START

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
    bool loaded = false;

    // Loaded once; the library stays loaded (GIO keeps threads and types
    // alive).
    static Gio& get() {
        static Gio gio = [] {
            Gio g{};
            g.loaded = g.load();
            return g;
        }();
        return gio;
    }

    // GError's message.
    static std::string error_text(void* error) {
        struct GErrorView {
            unsigned domain;
            int code;
            char* message;
        };
        const auto* e = static_cast<const GErrorView*>(error);
        return e != nullptr && e->message != nullptr ? std::string(e->message) : std::string();
    }

    // Whether some process owns this name on the bus.
    bool name_has_owner(void* bus, const char* name, int timeout_ms) {
        void* err = nullptr;
        void* reply = connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", variant_new("(s)", name), nullptr, 0, timeout_ms, nullptr, &err);
        int owned = 0;  // gboolean
        if (reply != nullptr) {
            variant_get(reply, "(b)", &owned);
            variant_unref(reply);
        }
        if (err != nullptr) error_free(err);
        return owned != 0;
    }

  private:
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
    }

    template <class F>
    static bool sym(void* lib, const char* name, F& fn) {
        fn = reinterpret_cast<F>(::dlsym(lib, name));
        return fn != nullptr;
    }
};

// "com.tarnwick.app" -> "/com/tarnwick/app", as GApplication names its object.
inline std::string object_path_for(const char* app_id) {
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

}  // namespace tw::platform
