/*
 * Converts language values to and from their text forms and settles which language to speak, with
 * language_from_system leaving the verdict on a locale name to language_of_locale.
 */
#include "language.h"

namespace tw {

std::string_view language_tag(Language language) {
    return language == Language::zh_CN ? "zh-CN" : "en";
}

// The match is exact and case-sensitive, so "zh-cn" or an empty text gives nothing.
std::optional<LanguageChoice> parse_language_choice(std::string_view text) {
    if (text == "system") return LanguageChoice::system;
    if (text == "zh-CN") return LanguageChoice::zh_CN;
    if (text == "en") return LanguageChoice::en;
    return std::nullopt;
}

std::string_view language_choice_name(LanguageChoice choice) {
    switch (choice) {
        case LanguageChoice::zh_CN:
            return "zh-CN";
        case LanguageChoice::en:
            return "en";
        case LanguageChoice::system:
            break;
    }
    // Reached for system and also for a value outside the enumerators, so each path returns a
    // name.
    return "system";
}

Language language_of_locale(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The size check comes first because a one-letter name such as "C" has no name[1].
    if (name.size() >= 2 && lower(name[0]) == 'z' && lower(name[1]) == 'h') return Language::zh_CN;
    return Language::en;
}

Language language_from_system(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (value.empty()) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            // For ":en_US:zh_CN" the empty first entry is dropped and "en_US" decides; "::" runs
            // out of entries and the next value is tried.
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) return language_of_locale(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return Language::en;
}

Language resolve_language(LanguageChoice choice, Language system) {
    switch (choice) {
        case LanguageChoice::zh_CN:
            return Language::zh_CN;
        case LanguageChoice::en:
            return Language::en;
        case LanguageChoice::system:
            break;
    }
    return system;
}

}  // namespace tw
