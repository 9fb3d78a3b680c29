// Text of the Win32 layer: UTF-8 <-> wide strings and system error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text.h"

namespace tw::platform {

inline std::wstring widen(std::string_view utf8) {
    auto u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

inline std::string narrow(const wchar_t* w, std::size_t len) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), len));
}

// The system's text for an error code, without the trailing line end.
inline std::string system_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n > 0 && buf != nullptr) text = narrow(buf, n);
    if (buf != nullptr) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) text = "系统错误 " + std::to_string(code);
    return text;
}

}  // namespace tw::platform
