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

#include "platform/linux/gio.h"
#include "platform/self.h"

namespace tw::platform {

namespace fs = std::filesystem;

bool under_automation() {
    const char* v = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return v != nullptr && *v != '\0';
}

namespace {

constexpr int kHandOverTimeoutMs = 5000;

}  // namespace

bool hand_over_to_running_instance(const char* app_id, bool show) {
    Gio& gio = Gio::get();
    if (!gio.loaded) return false;
    void* err = nullptr;
    void* bus = gio.bus_get_sync(kBusTypeSession, nullptr, &err);
    if (bus == nullptr) {
        if (err != nullptr) gio.error_free(err);
        return false;
    }
    if (!show) {
        // Nothing to hand over: the running copy stays as it is.
        const bool running = gio.name_has_owner(bus, app_id, kHandOverTimeoutMs);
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
