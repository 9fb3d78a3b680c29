/*
 * Checks full Unicode lowercasing against one table of UTF-8 input and output pairs, with final
 * sigma, mappings that change the length, and invalid bytes among them. The table is run once as
 * it is and again under several C locales, where the results must not differ. A last test appends
 * to a string that already holds text.
 */
#include "unicode_lower.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tw {
namespace {

struct Case {
    const char* what;
    const char* in;
    const char* out;
};

// Capital sigma is CE A3; CF 82 is the small form at the end of a word and CF 83 the ordinary one.
const Case kCases[] = {
    {"ASCII", "Hello, World 123 @[`{", "hello, world 123 @[`{"},
    {"empty", "", ""},
    {"CJK unchanged", "未找到游戏", "未找到游戏"},
    // Full mapping differs from the simple one (which gives a plain "i").
    {"capital I with dot above", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
    {"dotless i unchanged", "\xC4\xB1", "\xC4\xB1"},
    // Final sigma: after a cased letter and not before one.
    {"word-final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
    {"sigma inside a word", "\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},
    {"sigma alone", "\xCE\xA3", "\xCF\x83"},
    {"sigma after a space", "A \xCE\xA3", "a \xCF\x83"},
    {"sigma before a space", "\xCE\x91\xCE\xA3 B", "\xCE\xB1\xCF\x82 b"},
    {"sigma, case-ignorable, letter", "\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},
    {"letter, case-ignorable, sigma", "\xCE\x91.\xCE\xA3", "\xCE\xB1.\xCF\x82"},
    {"sigma then digit",
     "\xCE\x91\xCE\xA3"
     "1",
     "\xCE\xB1\xCF\x82"
     "1"},
    {"small sigma kept", "\xCF\x83", "\xCF\x83"},
    {"Kelvin sign", "\xE2\x84\xAA", "k"},
    {"titlecase digraph", "\xC7\x85", "\xC7\x86"},
    {"capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},
    {"Greek with prosgegrammeni", "\xE1\xBE\x88", "\xE1\xBE\x80"},
    {"four-byte (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
    {"fullwidth", "\xEF\xBC\xA1", "\xEF\xBD\x81"},
    {"invalid UTF-8 becomes U+FFFD",
     "A\xFF"
     "B\xC3",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"},
};

TEST(UnicodeLower, Cases) {
    for (const auto& c : kCases) EXPECT_EQ(lower_full(c.in), c.out) << c.what;
}

TEST(UnicodeLower, DoesNotDependOnTheCLocale) {
    // The next setlocale call may overwrite the string returned here, so it is copied before the
    // loop changes the locale.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    for (const char* name : {"C", "C.UTF-8", "tr_TR.UTF-8"}) {
        // A locale that is not installed makes setlocale answer null and is skipped. Turkish has
        // its own lowercase rules for I, which must not show here.
        if (!std::setlocale(LC_ALL, name)) continue;
        for (const auto& c : kCases) EXPECT_EQ(lower_full(c.in), c.out) << c.what << " in " << name;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(UnicodeLower, AppendKeepsWhatIsThere) {
    std::string out = "X:";
    append_lower_full(out, "\xCE\x91\xCE\xA3");
    EXPECT_EQ(out, "X:\xCE\xB1\xCF\x82");  // the sigma's context is the appended text only
}

}  // namespace
}  // namespace tw
