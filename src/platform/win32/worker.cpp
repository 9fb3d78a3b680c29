/*
 * Wraps the Win32 calls that load a library, look up its exports, watch a process and write to
 * standard error. The opaque handle from load_library is what find_export takes, and a ParentWatch
 * owns its process handle from open until it is destroyed. Functions with nothing to do on Windows
 * are empty or return a constant.
 */
#include "platform/worker.h"

#include <windows.h>

#include "platform/folders.h"

namespace tw::platform {
namespace fs = std::filesystem;

std::string_view steam_api_file_name() {
    return "steam_api64.dll";
}

Msg steam_api_missing_advice() {
    return Msg::advice_library_windows;
}

std::span<const std::string_view> steam_api_known_locations() {
    static constexpr std::string_view known[] = {
        "EscapeTheBackrooms/Engine/Binaries/ThirdParty/Steamworks/Steamv153/Win64/"
        "steam_api64.dll",
        "Left 4 Dead 2/bin/steam_api64.dll",
    };
    return known;
}

Result<Library> load_library(const fs::path& file) {
    HMODULE lib = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error code is read at once, since a later system call on this thread can replace it.
    if (lib == nullptr) {
        return error(
            error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
    }
    return static_cast<Library>(lib);
}

void* find_export(Library lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

bool is_loadable_library(const fs::path&) {
    return true;
}

std::unique_ptr<ParentWatch> ParentWatch::open(std::uint32_t pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return nullptr;
    // make_unique can't reach the private constructor, so the object is made with new here.
    std::unique_ptr<ParentWatch> w(new ParentWatch());
    w->handle_ = reinterpret_cast<std::intptr_t>(h);
    w->pid_ = pid;
    return w;
}

ParentWatch::~ParentWatch() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ParentWatch::wait_for_end(unsigned timeout_ms) {
    DWORD r = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), timeout_ms);
    if (r == WAIT_OBJECT_0) return true;
    // Never spin: a failing wait still paces the pump.
    if (r == WAIT_FAILED) Sleep(timeout_ms);
    return false;
}

void ignore_broken_pipes() {}

void ignore_terminal_interrupts() {}

void write_stderr(std::string_view bytes) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    // WriteFile may take only part of the bytes, so the rest goes round again; a write of zero
    // bytes ends the loop, which would otherwise never finish.
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0)
            return;
        bytes.remove_prefix(n);
    }
}

}  // namespace tw::platform
