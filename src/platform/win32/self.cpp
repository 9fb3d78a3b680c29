/*
 * Tells the program its own executable path and process id.
 */
#include "platform/self.h"

#include <windows.h>

#include <string>

namespace tw::platform {

std::filesystem::path current_exe() {
    std::wstring buf(260, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A count equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::uint32_t current_pid() { return GetCurrentProcessId(); }

}  // namespace tw::platform
