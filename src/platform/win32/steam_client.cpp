/*
 * Reads what the Steam client has recorded in the current user's registry, namely its folder,
 * active user and process id, and searches the running processes by name. A recorded process id
 * alone does not show that the client runs; session_process_runs checks it against a fresh process
 * list. Nothing is cached, so successive calls may give different answers.
 */
#include <windows.h>
// windows.h first
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/steam_client.h"

namespace tw::platform {

namespace {

constexpr const wchar_t* kSteamKey = L"Software\\Valve\\Steam";
constexpr const wchar_t* kSteamPathValue = L"SteamPath";
// In bytes, so a path may take up to 2048 UTF-16 units.
constexpr DWORD kMaxValueBytes = 4096;

// Opens the key, queries SteamPath into data (or only its size when data is
// null) and closes the key again.
bool query_steam_path(BYTE* data, DWORD& bytes) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSteamKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // On entry bytes is the room in data, on return the size of the value. With null data the
    // query still succeeds and gives the size.
    LONG rc = RegQueryValueExW(key, kSteamPathValue, nullptr, nullptr, data, &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A DWORD value of HKEY_CURRENT_USER\Software\Valve\Steam\ActiveProcess.
std::optional<std::uint32_t> active_process_value(const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    // The type filter makes a value of another type fail just as a missing one does.
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", name,
                           RRF_RT_REG_DWORD, &type, &value, &bytes);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool is_steam_exe(const std::filesystem::path& name) {
    // Compares the whole name without regard to case, so "Steam.exe" matches but a name with a
    // folder in front would not.
    return _wcsicmp(name.c_str(), L"steam.exe") == 0;
}

}  // namespace

RecordedSteamSession recorded_steam_session() {
    RecordedSteamSession session;
    session.active_user = active_process_value(L"ActiveUser");
    if (auto pid = active_process_value(L"pid")) session.pid = *pid;
    return session;
}

bool session_process_runs(std::uint64_t pid) {
    // Zero is the system's idle process, so the snapshot can be spared.
    if (pid == 0) return false;
    // The name is checked as well as the id, because Windows reuses ids and a recorded one may now
    // belong to another program.
    const auto found = processes_named(is_steam_exe);
    return std::any_of(found.begin(), found.end(),
                       [&](const ProcessStamp& p) { return p.id == pid; });
}

std::optional<RecordedSteamFolder> recorded_steam_folder() {
    DWORD size = 0;
    if (!query_steam_path(nullptr, size)) return std::nullopt;
    if (size == 0 || size > kMaxValueBytes) return std::nullopt;
    // Two spare zero bytes: the value need not end with a NUL of its own.
    std::vector<BYTE> buf(size + 2, 0);
    // The value can change between the two queries; if it has outgrown the buffer, the second one
    // fails and no folder is reported.
    DWORD got = size;
    if (!query_steam_path(buf.data(), got)) return std::nullopt;
    // Counts whole UTF-16 units, so an odd last byte is dropped: 21 bytes give min(10, 11) = 10
    // units.
    const std::size_t units = std::min<std::size_t>(got / 2, (size + 2) / 2);
    std::wstring text(units, L'\0');
    std::memcpy(text.data(), buf.data(), units * sizeof(wchar_t));
    return RecordedSteamFolder{std::filesystem::path(std::move(text)), {}, {}};
}

std::string_view steam_process_name() {
    return "steam.exe";
}

std::vector<ProcessStamp> processes_named(
    const std::function<bool(const std::filesystem::path& name)>& match) {
    std::vector<ProcessStamp> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot gives the same empty list as a search without a match.
    if (snap == nullptr || snap == INVALID_HANDLE_VALUE) return found;
    static_assert(sizeof(PROCESSENTRY32W) == 568);
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        // The name ends at its first NUL: the record is reused, so a shorter
        // name may leave the tail of a longer one behind it.
        const wchar_t* name = entry.szExeFile;
        const std::size_t len = std::find(name, name + MAX_PATH, L'\0') - name;
        if (!match(std::filesystem::path(std::wstring(name, len)))) continue;
        ProcessStamp stamp;
        stamp.id = entry.th32ProcessID;
        // A process that cannot be opened is still listed, with its start time left unset by this
        // loop. Where known, the creation time tells apart two processes that had the same id.
        if (HANDLE process =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            FILETIME created{}, exited{}, kernel{}, user{};
            if (GetProcessTimes(process, &created, &exited, &kernel, &user))
                stamp.started = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) |
                                created.dwLowDateTime;
            CloseHandle(process);
        }
        found.push_back(stamp);
    }
    CloseHandle(snap);
    return found;
}

}  // namespace tw::platform
