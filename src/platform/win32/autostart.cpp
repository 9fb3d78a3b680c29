#include "platform/autostart.h"

#include <windows.h>

#include <string>

#include "platform/win32/win_text.h"

namespace tw::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring run_value_name() {
    return widen(kAutostartRunValue);
}

}  // namespace

Status set_autostart(bool enabled, const std::filesystem::path& exe) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr);
    if (rc != ERROR_SUCCESS) return error(system_text(static_cast<DWORD>(rc)));
    const std::wstring name = run_value_name();
    if (enabled) {
        // A path never holds a quote on Windows, so quoting it is enough.
        const std::wstring command = L"\"" + exe.native() + L"\" --hidden";
        rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(key, name.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return error(system_text(static_cast<DWORD>(rc)));
    return Ok{};
}

bool autostart_enabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring name = run_value_name();
    const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace tw::platform
