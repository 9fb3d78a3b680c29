/*
 * Collects the environment's language settings for the caller to choose from: a non-empty
 * TARN_WICK_LANGUAGE stands alone, otherwise four variables come in fixed order, unset ones as
 * empty strings.
 */
#include "platform/locale.h"

#include <cstdlib>

namespace tw::platform {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<std::string> system_language_values() {
    if (std::string forced = env("TARN_WICK_LANGUAGE"); !forced.empty()) return {forced};
    return {env("LC_ALL"), env("LC_MESSAGES"), env("LANG"), env("LANGUAGE")};
}

}  // namespace tw::platform
