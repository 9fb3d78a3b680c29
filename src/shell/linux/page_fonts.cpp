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
//
// Fontconfig must be set up once per process: two threads loading its
// configuration at the same time can corrupt its state (Pango loads it on a
// thread of its own as soon as the toolkit makes its first font map). So the
// question goes through a Pango font map, which starts or joins that one
// loading and waits for it.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <chrono>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

// The page's language (its <html lang>), as fontconfig writes it.
constexpr const char* kPageLanguage = "zh-cn";

// How long building the window waits for the lookup at most.
constexpr std::chrono::seconds kPageFontWait{2};

// The family of fontconfig's best match for sans-serif text in `lang`, or
// empty when it has none.
std::string sans_serif_family(const char* lang) {
    std::string family;
    PangoFontMap* map = pango_cairo_font_map_new();
    if (map == nullptr || !PANGO_IS_FC_FONT_MAP(map)) {
        if (map != nullptr) g_object_unref(map);
        return family;
    }
    // Waits until fontconfig is set up; null means its current configuration.
    FcConfig* config = pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (FcConfigSubstitute(config, pattern, FcMatchPattern) != FcFalse) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
                name != nullptr) {
                family = reinterpret_cast<const char*>(name);
            }
            FcPatternDestroy(match);
        }
    }
    FcPatternDestroy(pattern);
    g_object_unref(map);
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
    std::promise<std::string> answer;
    std::future<std::string> family = answer.get_future();
    try {
        // Detached: a lookup that never ends must not hold up the window,
        // nor the program's exit.
        std::thread([answer = std::move(answer)]() mutable {
            answer.set_value(sans_serif_family(kPageLanguage));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the question is asked when the window is built.
        return std::async(std::launch::deferred, sans_serif_family, kPageLanguage);
    }
    return family;
}

void add_page_fonts(WebKitUserContentManager* ucm, std::future<std::string>& lookup) {
    // The lookup is done long before the window is built; should fontconfig
    // hang, the page keeps its own font stack.
    std::string family;
    if (lookup.valid() && lookup.wait_for(kPageFontWait) != std::future_status::timeout) {
        family = lookup.get();
    }
    const std::string css = page_fonts_css(family);
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace tw::shell
