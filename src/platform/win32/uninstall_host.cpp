#include "platform/uninstall_host.h"

namespace tw::platform {

const UninstallScriptHost& uninstall_script_host() {
    static const UninstallScriptHost host{
        ".ps1",           "\xEF\xBB\xBF",
        "powershell.exe", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"},
        "unins000.exe",
    };
    return host;
}

}  // namespace tw::platform
