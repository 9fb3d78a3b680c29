// A second start handed over the way it goes without the D-Bus shortcut:
// load the window module (GTK, WebKit) and let GtkApplication find the
// running instance. bench/shell_startup.mjs times this process beside the
// real second start ("tarn-wick", which asks over D-Bus first).
//
//   bench_shell_handover <path of libtarn-wick-shell.so>
#include <dlfcn.h>

#include <cstdio>

#include "app.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <libtarn-wick-shell.so>\n", argv[0]);
        return 2;
    }
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = lib ? reinterpret_cast<tw_shell_run_fn>(::dlsym(lib, TW_SHELL_ENTRY)) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
        return 2;
    }
    const tw_shell_config config = tw::shell_config(false);
    tw::Application app;
    const tw_shell_callbacks callbacks = app.callbacks();
    // With an instance running, this returns 0 without building anything.
    return entry(&config, &callbacks, nullptr, nullptr);
}
