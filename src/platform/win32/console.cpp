/*
 * Routes UTF-8 output to the standard handles, to the parent's console, or into a buffer that
 * close_console shows as a message box. open_console makes that choice and must come first, since
 * before it both handles are null and printed text is dropped. close_console must come last, or
 * collected text is never seen.
 */
#include "platform/console.h"

#include <windows.h>

#include <string>

#include "text.h"

namespace tw::platform {

namespace {

HANDLE g_out = nullptr;
HANDLE g_err = nullptr;
// Started without any console or handles: collected for a message box.
bool g_collect = false;
std::string g_collected;

bool usable(HANDLE h) {
    // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on
    // failure.
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    // GetConsoleMode fails for files and pipes, which tells redirected output from a real console.
    return usable(h) && GetConsoleMode(h, &mode) != 0;
}

HANDLE open_console_output() {
    // CONOUT$ names the attached console's screen buffer, wherever the standard handles point.
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void write_to(HANDLE h, std::string_view utf8) {
    if (!usable(h)) return;
    if (is_console(h)) {
        // A console shows UTF-16 whatever its code page.
        const std::u16string w = utf8_to_utf16(utf8);
        const wchar_t* p = reinterpret_cast<const wchar_t*>(w.data());
        DWORD left = static_cast<DWORD>(w.size());
        while (left > 0) {
            DWORD n = 0;
            if (!WriteConsoleW(h, p, left, &n, nullptr) || n == 0) return;
            p += n;
            left -= n;
        }
        return;
    }
    // Files and pipes get the UTF-8 bytes unchanged, repeated until a short write is complete.
    while (!utf8.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &n, nullptr) || n == 0)
            return;
        utf8.remove_prefix(n);
    }
}

}  // namespace

void open_console() {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    g_err = GetStdHandle(STD_ERROR_HANDLE);
    if (usable(g_out) && usable(g_err)) return;
    // A GUI program started from a console gets no handles of its own.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = open_console_output();
        // Only a missing handle is replaced, so with standard output redirected to a file, that
        // file is kept and just the errors go to the console.
        if (!usable(g_out)) g_out = console;
        if (!usable(g_err)) g_err = console;
        return;
    }
    // Standard output alone decides: once collecting is on, print_err collects too, keeping both
    // streams in the order they were printed.
    if (!usable(g_out)) g_collect = true;
}

bool stdout_is_terminal() {
    return is_console(g_out);
}

void print_out(std::string_view utf8) {
    if (g_collect) {
        g_collected.append(utf8);
        return;
    }
    write_to(g_out, utf8);
}

void print_err(std::string_view utf8) {
    if (g_collect) {
        g_collected.append(utf8);
        return;
    }
    write_to(g_err, utf8);
}

void close_console(std::string_view title) {
    if (!g_collect || g_collected.empty()) return;
    const std::u16string text = utf8_to_utf16(g_collected);
    const std::u16string caption = utf8_to_utf16(title);
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
                reinterpret_cast<const wchar_t*>(caption.c_str()), MB_OK | MB_ICONINFORMATION);
    // Emptied so that a second call shows no second box.
    g_collected.clear();
}

}  // namespace tw::platform
