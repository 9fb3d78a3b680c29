// Prints the injected bridge script of one back end ("linux-webkit" or
// "windows-webview2"), for the script's own tests under Node.
#include <cstdio>
#include <string_view>

#include "shell/core/back_end.h"
#include "shell/core/bridge.h"

int main(int argc, char** argv) {
    using namespace tw::shell::core;
    for (const BackEnd* b : {&kLinuxWebKit, &kWindowsWebView2}) {
        if (argc == 2 && std::string_view(argv[1]) == b->name) {
            const std::string script = bridge_script(*b);
            std::fwrite(script.data(), 1, script.size(), stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "usage: print_bridge_script linux-webkit|windows-webview2\n");
    return 2;
}
