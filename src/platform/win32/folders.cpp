/*
 * Finds the user's data, home and temporary folders and writes files, turning Windows error codes
 * into readable texts. Both known-folder lookups go through one helper, and the scratch folder is
 * made below the temporary one. A file is either replaced as a whole or extended under a lock that
 * cooperating processes share. Nothing is kept between calls.
 */
#include "platform/folders.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/win32/win_text.h"

namespace tw::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    std::optional<fs::path> out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &p) == S_OK && p != nullptr) out = fs::path(p);
    // Runs after a failure too, since the shell asks for the pointer to be freed either way;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(p);
    return out;
}

fs::path temp_folder() {
    using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W exists only on newer systems (and not under wine).
    TempPathFn get = nullptr;
    if (HMODULE k = GetModuleHandleW(L"kernel32.dll")) {
        get = reinterpret_cast<TempPathFn>(
            reinterpret_cast<void*>(GetProcAddress(k, "GetTempPath2W")));
    }
    if (get == nullptr) get = &GetTempPathW;
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = get(static_cast<DWORD>(buf.size()), buf.data());
    // A count above the buffer size is the size needed, NUL included; on success the NUL is left
    // out. With 261 units, a result of 301 grows the buffer to 301 and the second call returns
    // 300.
    if (n > buf.size()) {
        buf.resize(n);
        n = get(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n > buf.size()) return {};
    buf.resize(n);
    return fs::path(buf);
}

}  // namespace

std::optional<fs::path> user_data_folder() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> home_folder() {
    return known_folder(FOLDERID_Profile);
}

Result<fs::path> private_scratch_folder(std::string_view name) {
    fs::path dir = temp_folder() / fs::path(std::string(name));
    std::error_code ec;
    // A folder that already exists is no error, so repeated calls with one name give the same
    // folder.
    fs::create_directories(dir, ec);
    if (ec) return error(error_text(ec));
    return dir;
}

Status write_whole_file(const fs::path& file, std::string_view bytes) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return error(system_text(GetLastError()));
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Taken before CloseHandle, which may replace the thread's last error.
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) return error(system_text(err));
    // A write can succeed and still be short. This also catches a size beyond 32 bits, which the
    // cast cuts down: 4 GiB + 5 bytes asks for 5.
    if (written != bytes.size()) return error(system_text(ERROR_WRITE_FAULT));
    return Ok{};
}

bool append_to_file(const fs::path& file, std::string_view bytes) {
    // Writers agree through an exclusive lock on one byte far beyond any data
    // (readers are never blocked): under it the end of the file is found and
    // the bytes go there in one write. An append-only handle alone would do
    // on Windows, but wine's append is not atomic across processes.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED lock{};
    lock.OffsetHigh = 0x7FFFFFFF;
    // Waits until another writer lets go. If locking fails the append still goes ahead, and the
    // flag keeps the unlock below to a lock that was really taken.
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock) != 0;
    DWORD written = 0;
    LARGE_INTEGER zero{};
    // The end is looked up after the wait, because the previous holder may have made the file
    // longer.
    BOOL ok = SetFilePointerEx(h, zero, nullptr, FILE_END) &&
              WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (locked) UnlockFileEx(h, 0, 1, 0, &lock);
    CloseHandle(h);
    return ok && written == bytes.size();
}

std::string error_text(const std::error_code& ec) {
    // Values of the system category are Win32 error codes here, so they get the same wording as
    // direct API failures.
    if (ec.category() == std::system_category()) return system_text(static_cast<DWORD>(ec.value()));
    std::string text = ec.message();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace tw::platform
