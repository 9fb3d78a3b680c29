// Which language the program speaks: the user's choice ("system", "zh-CN",
// "en") and, for "system", the system's own language values. Pure
// functions; reading the values is the platform layer's business
// (platform/locale.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

enum class Language { zh_CN, en };
enum class LanguageChoice { system, zh_CN, en };

// "zh-CN" or "en": the tag that settings, the page and the webview use.
std::string_view language_tag(Language language);

// The settings' spelling ("system", "zh-CN", "en"); nothing for any other.
std::optional<LanguageChoice> parse_language_choice(std::string_view text);
std::string_view language_choice_name(LanguageChoice choice);

// The language of one locale or language name ("zh_CN.UTF-8", "zh-TW",
// "en_US", "C"): any name that begins with "zh" (in any case) is Chinese
// and speaks zh-CN; every other name, and an empty one, speaks English.
Language language_of_locale(std::string_view name);

// The system's language from its values in the order they count (Linux:
// LC_ALL, LC_MESSAGES, LANG, then LANGUAGE; Windows: the user's UI language
// as a locale name). The first non-empty value decides ("C" and "POSIX"
// count as set); a value that is a colon-separated list, as LANGUAGE is,
// speaks its first non-empty entry. No value at all: English.
Language language_from_system(const std::vector<std::string>& values);

Language resolve_language(LanguageChoice choice, Language system);

}  // namespace tw
