#include "platform/autostart.h"

#include <windows.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/win32/win_text.h"

namespace tw::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager (and the Settings app) keep their "disabled" mark for a
// Run value of the same name: binary data whose first byte is odd when the
// entry is disabled (02 ... on, 03 ... off).
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::wstring run_value_name() {
    return widen(kAutostartRunValue);
}

// The Run value's text, when it is there. (The stored text need not end in
// a terminator.)
std::optional<std::wstring> run_command() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring name = run_value_name();
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    std::optional<std::wstring> out;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= 65536) {
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = bytes;
        rc = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
        if (rc == ERROR_SUCCESS) {
            text.resize(size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            out = std::move(text);
        }
    } else if (rc == ERROR_SUCCESS) {
        out = std::wstring();  // there, but not text: no program of ours
    }
    RegCloseKey(key);
    return out;
}

bool disabled_in_task_manager() {
    BYTE data[64];
    DWORD bytes = sizeof data;
    const std::wstring name = run_value_name();
    if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr,
                     data, &bytes) != ERROR_SUCCESS) {
        return false;
    }
    return bytes > 0 && (data[0] & 1) != 0;
}

// Drops the "disabled" mark: the value that is written now is meant to run.
void clear_disabled_mark() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteValueW(key, run_value_name().c_str());
    RegCloseKey(key);
}

// The program that a command line starts: the quoted first part, else
// everything up to the first space.
std::wstring command_program(const std::wstring& command) {
    if (!command.empty() && command[0] == L'"') {
        const auto end = command.find(L'"', 1);
        return command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    return command.substr(0, command.find(L' '));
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
    clear_disabled_mark();
    return Ok{};
}

bool autostart_enabled() {
    return run_command().has_value() && !disabled_in_task_manager();
}

Status refresh_autostart(const std::filesystem::path& exe) {
    auto command = run_command();
    if (!command || disabled_in_task_manager()) return Ok{};
    const std::filesystem::path named = command_program(*command);
    std::error_code ec;
    if (!named.empty() && (_wcsicmp(named.c_str(), exe.c_str()) == 0 ||
                           std::filesystem::equivalent(named, exe, ec))) {
        return Ok{};
    }
    return set_autostart(true, exe);
}

}  // namespace tw::platform
