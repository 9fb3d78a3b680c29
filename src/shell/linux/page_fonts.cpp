// The page's text on Linux: the system's own sans-serif (what fontconfig's
// configuration gives for the generic family), CJK characters falling back
// to the installed CJK font, as other Linux desktop programs draw theirs.
// The page's font stack names Windows and CJK fonts; WebKitGTK asks
// fontconfig about every name up to the first installed one, once per size
// and weight, and that before the page's first paint. The monospaced run
// log keeps its own stack, which names the Linux font first.
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

// An author-level sheet, so that it is weighed with the page's own; the
// page's body rule loses to !important. Form controls inherit the body's
// font in the page.
constexpr const char* kPageFonts = "body { font-family: sans-serif !important; }";

}  // namespace

void add_page_fonts(WebKitUserContentManager* ucm) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kPageFonts, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace tw::shell
