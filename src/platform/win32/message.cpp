/*
 * Shows a message box and returns once the user has closed it.
 */
#include "platform/message.h"

#include <windows.h>

#include <string>

#include "text.h"

namespace tw::platform {

namespace {
std::wstring wide(std::string_view text) {
    std::u16string w = utf8_to_utf16(text);
    // Copies unit by unit, as wchar_t is 16 bits on Windows.
    return std::wstring(w.begin(), w.end());
}
}  // namespace

void show_text(std::string_view title, std::string_view text) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace tw::platform
