// Which language the program speaks: the system's values and the user's
// choice.
#include "language.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The first value that is not empty decides alone, even when it is not Chinese: LC_ALL "C" with
// LANG "zh_CN.UTF-8" gives English. LANGUAGE is a colon-separated list whose first non-empty entry
// counts, so "::zh_TW" gives zh_CN.
TEST(Language, SystemValuesInTheOrderTheyCount) {
    struct Case {
        const char* what;
        // May hold fewer than four values: the Windows rows pass a single locale name and one row
        // passes none, so language_from_system must not index fixed positions.
        std::vector<std::string> values;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
        Language expected;
    };
    // The language is read from the front of the name in either letter case, so "zh-HK" and
    // "ZH_CN" match while "en_ZH" does not.
    const Case cases[] = {
        {"nothing set", {"", "", "", ""}, Language::en},
        {"no values at all", {}, Language::en},
        {"LANG Chinese", {"", "", "zh_CN.UTF-8", ""}, Language::zh_CN},
        {"LANG Taiwanese Chinese", {"", "", "zh_TW.UTF-8", ""}, Language::zh_CN},
        {"LANG bare zh", {"", "", "zh", ""}, Language::zh_CN},
        {"LANG upper case", {"", "", "ZH_CN", ""}, Language::zh_CN},
        {"LANG German", {"", "", "de_DE.UTF-8", ""}, Language::en},
        {"LC_ALL wins over LANG", {"en_GB.UTF-8", "", "zh_CN.UTF-8", ""}, Language::en},
        {"LC_ALL Chinese over English LANG",
         {"zh_CN.UTF-8", "", "en_US.UTF-8", ""},
         Language::zh_CN},
        {"LC_MESSAGES wins over LANG", {"", "zh_CN.UTF-8", "en_US.UTF-8", ""}, Language::zh_CN},
        {"C counts as set", {"C", "", "zh_CN.UTF-8", "zh_CN"}, Language::en},
        {"POSIX counts as set", {"", "POSIX", "zh_CN.UTF-8", ""}, Language::en},
        {"C.UTF-8 counts as set", {"", "", "C.UTF-8", "zh_CN:en"}, Language::en},
        {"LANGUAGE only when the others are empty", {"", "", "", "zh_CN:en_US"}, Language::zh_CN},
        {"LANGUAGE's first entry", {"", "", "", "en_US:zh_CN"}, Language::en},
        {"LANGUAGE's empty entries skipped", {"", "", "", "::zh_TW"}, Language::zh_CN},
        {"LANGUAGE of colons only", {"", "", "", ":::"}, Language::en},
        {"Windows locale name", {"zh-CN"}, Language::zh_CN},
        {"Windows Hong Kong Chinese", {"zh-HK"}, Language::zh_CN},
        {"Windows English", {"en-US"}, Language::en},
        {"a name that only contains zh", {"", "", "en_ZH", ""}, Language::en},
        {"a single z", {"", "", "z", ""}, Language::en},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language_from_system(c.values), c.expected) << c.what;
    }
}

// Each choice is crossed with both system values, which shows that an explicit choice ignores the
// second argument.
TEST(Language, TheChoiceWinsOverTheSystem) {
    for (Language system : {Language::zh_CN, Language::en}) {
        EXPECT_EQ(resolve_language(LanguageChoice::system, system), system);
        EXPECT_EQ(resolve_language(LanguageChoice::zh_CN, system), Language::zh_CN);
        EXPECT_EQ(resolve_language(LanguageChoice::en, system), Language::en);
    }
}

TEST(Language, SettingsSpellingRoundTripsAndRefusesOthers) {
    for (LanguageChoice c : {LanguageChoice::system, LanguageChoice::zh_CN, LanguageChoice::en}) {
        EXPECT_EQ(parse_language_choice(language_choice_name(c)), c);
    }
    // The settings spelling is matched exactly, unlike the system's values: "ZH-CN" and "zh_CN"
    // are near misses that must yield no choice.
    for (const char* other : {"", "zh", "zh_CN", "ZH-CN", "en-US", "English", "fr"}) {
        EXPECT_FALSE(parse_language_choice(other).has_value()) << other;
    }
    // The tag joins with a hyphen where the enumerator has an underscore.
    EXPECT_EQ(language_tag(Language::zh_CN), "zh-CN");
    EXPECT_EQ(language_tag(Language::en), "en");
}

}  // namespace
}  // namespace tw
