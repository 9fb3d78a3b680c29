#include "platform/uninstall_host.h"

#include <windows.h>

#include <string>

namespace tw::platform {

namespace {

// Windows PowerShell in the system folder. (An empty path when the system
// folder is unknown: the start then fails instead of searching.)
std::filesystem::path system_powershell() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buf, n)) / L"WindowsPowerShell" / L"v1.0" /
           L"powershell.exe";
}

}  // namespace

const UninstallScriptHost& uninstall_script_host() {
    static const UninstallScriptHost host{
        ".ps1",
        "\xEF\xBB\xBF",
        system_powershell(),
        {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File"},
        "unins000.exe",
    };
    return host;
}

}  // namespace tw::platform
