// The page's text on Linux: the font that fontconfig's configuration gives
// for sans-serif text in the page's language, as other Linux desktop
// programs draw Chinese text (here the installed CJK font, Latin included),
// then the generic sans-serif.
// The page's own font stack names Windows and CJK fonts; WebKitGTK asks
// fontconfig about every name up to the first installed one, once per size
// and weight, and that before the page's first paint. A name fontconfig has
// just answered costs it one quick match. The question is asked on a thread
// while the toolkit starts (fontconfig loads its configuration first). The
// monospaced run log keeps its own stack, which names the Linux font first.
#include <fontconfig/fontconfig.h>

#include <future>
#include <string>
#include <system_error>

#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

// The page's language (its <html lang>), as fontconfig writes it.
constexpr const char* kPageLanguage = "zh-cn";

// The family of fontconfig's best match for sans-serif text in `lang`, or
// empty when it has none.
std::string sans_serif_family(const char* lang) {
    std::string family;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern) != FcFalse) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
                name != nullptr) {
                family = reinterpret_cast<const char*>(name);
            }
            FcPatternDestroy(match);
        }
    }
    FcPatternDestroy(pattern);
    return family;
}

// The sheet: the family as a CSS string (quotes and backslashes escaped,
// control characters left out), then the generic family. An author-level
// sheet is weighed with the page's own rules: its body rule loses to
// !important. Form controls inherit the body's font.
std::string page_fonts_css(const std::string& family) {
    std::string stack;
    if (!family.empty()) {
        stack += '"';
        for (const char c : family) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
            if (c == '"' || c == '\\') stack += '\\';
            stack += c;
        }
        stack += "\", ";
    }
    return "body { font-family: " + stack + "sans-serif !important; }";
}

}  // namespace

std::future<std::string> look_up_page_font() {
    try {
        return std::async(std::launch::async, sans_serif_family, kPageLanguage);
    } catch (const std::system_error&) {
        // No thread to be had: the question is asked when the window is built.
        return std::async(std::launch::deferred, sans_serif_family, kPageLanguage);
    }
}

void add_page_fonts(WebKitUserContentManager* ucm, const std::string& family) {
    const std::string css = page_fonts_css(family);
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace tw::shell
