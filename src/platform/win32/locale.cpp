/*
 * Names the user's interface language, unless an environment variable overrides it.
 */
#include "platform/locale.h"

#include <windows.h>

#include <cwchar>

#include "platform/win32/win_text.h"

namespace tw::platform {

std::vector<std::string> system_language_values() {
    wchar_t forced[64];
    const DWORD n = GetEnvironmentVariableW(L"TARN_WICK_LANGUAGE", forced, 64);
    // Zero means unset or empty, and 64 or more means it did not fit; both fall through to the
    // system's language.
    if (n > 0 && n < 64) return {narrow(forced, n)};
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
    return {narrow(name, wcslen(name))};
}

}  // namespace tw::platform
