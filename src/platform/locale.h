// The system's language values, in the order in which they count (see
// language_from_system): Linux LC_ALL, LC_MESSAGES, LANG, LANGUAGE; Windows
// the locale name of GetUserDefaultUILanguage. When TARN_WICK_LANGUAGE is
// set and not empty it stands in for all of them (the test harness sets it,
// so that a developer's locale changes no result).
#pragma once

#include <string>
#include <vector>

namespace tw::platform {

std::vector<std::string> system_language_values();

}  // namespace tw::platform
