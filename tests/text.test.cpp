/*
 * Pins down how the text helpers treat malformed and borderline input: UTF-16 to UTF-8, lenient
 * UTF-8 decoding, path conversion and number parsing. The larger groups run a table of cases
 * through one loop and print the failing input. Broken text must come out with U+FFFD in it, while
 * a malformed number is refused.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(tw::utf16_to_utf8(u"a\xD800"
                                u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(tw::utf16_to_utf8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(tw::utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(tw::utf16_to_utf8(u"挂机"), "挂机");
}

TEST(Utf8, LenientDecodingReplacesMaximalSubparts) {
    struct Case {
        std::string in, out;
        bool valid;
    };
    // The number of U+FFFD matters: E6 8C is the cut-off start of a valid sequence and gives one,
    // while in F4 90 80 80 the 90 cannot follow F4, so the four bytes give one each.
    const Case cases[] = {
        {"abc", "abc", true},
        {"挂机", "挂机", true},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
        {"\xE6\x8C", "\xEF\xBF\xBD", false},                              // truncated
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tw::utf8_lenient(c.in), c.out) << c.in;
        EXPECT_EQ(tw::is_valid_utf8(c.in), c.valid) << c.in;
    }
}

TEST(Path, Utf8RoundTrip) {
    const std::string name = "Steam 库/游戏 ü";
    EXPECT_EQ(tw::path_to_utf8(tw::path_from_utf8(name)), name);
}

TEST(ParseU32, NumberSyntax) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"570", true, 570},
        {"+570", true, 570},
        {"000570", true, 570},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"++1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1a", false, 0},
        {"0x10", false, 0},
        {"１", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a parser that reports success without storing a value is
        // caught.
        std::uint32_t v = 12345;
        EXPECT_EQ(tw::parse_u32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
